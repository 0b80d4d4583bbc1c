// The 29 exported functions and the owner window's setter: each finds the calling process's channel and
// forwards.
#include "linkora/ChannelManager.h"
#include "linkora/LinkoraApi.h"
#include "platform/VersionInfo.h"
#include "platform/bstr/Bstr.h"

#include <string>

using namespace linkora;

namespace {

// Returned when the process has no manager or the id names no channel. It differs from the values
// of ChannelState and from the -11 that the count queries give for a missing group.
constexpr int32_t kNoChannel = -10;

// The caller holds a share of the channel for the length of its call. If another thread destroys
// the channel meanwhile, the destructor runs when the last such call lets go, possibly on that
// call's thread.
std::shared_ptr<CChannel> Channel(int32_t id) {
    CChannelManager* manager = CChannelManager::ForCurrentProcess();
    return manager ? manager->Find(id) : nullptr;
}

// Runs when the library is loaded, so a manager is in place before a program can call the exports.
__attribute__((constructor)) void LibraryAttach() {
    CChannelManager::Attach();
}

__attribute__((destructor)) void LibraryDetach() {
    // The managers go first: channels keep raw session pointers and consult them in their
    // destructors through CloseIfConnected, so the registry must outlive them.
    CChannelManager::Detach();
    CServerSessionRegistry::Destroy();
}

}  // namespace

extern "C" {

const char* LinkoraFileVersion() {
    static const std::string text = [] {
        const platform::VersionInfo& v = platform::ProgramVersion();
        return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch) + "." +
               std::to_string(v.build);
    }();
    return text.c_str();
}

int32_t ChannelCreate(const char* definition) {
    CChannelManager* manager = CChannelManager::ForCurrentProcess();
    // Without a manager the answer is -1, the same as for a definition that Create refuses, and
    // not kNoChannel. A null definition counts as empty and is refused too.
    return manager ? manager->Create(definition) : -1;
}

void ChannelDestroy(int32_t channel) {
    // An id of 0 destroys the default channel. The default id itself is not reset, so calls that
    // rely on it then find no channel until ChannelDefault names another.
    if (CChannelManager* manager = CChannelManager::ForCurrentProcess()) manager->Destroy(channel);
}

void ChannelDestroyAll() {
    if (CChannelManager* manager = CChannelManager::ForCurrentProcess()) manager->DestroyAll();
}

int32_t ChannelConnect(int32_t channel) {
    auto c = Channel(channel);
    return c ? c->Connect() : kNoChannel;
}

int32_t ChannelDisconnect(int32_t channel) {
    auto c = Channel(channel);
    // Close gets the channel's own error string to write to, which is where GetLastErrorStr picks
    // the text up.
    return c ? c->Close(c->LastError()) : kNoChannel;
}

int32_t ChannelStatus(int32_t channel, uint32_t* status) {
    auto c = Channel(channel);
    if (!c) return kNoChannel;
    // The status word is fetched before the state, so a state change that happens during the fetch
    // is already in the returned value.
    if (status) *status = c->GetStatusWord();
    return c->State();
}

int32_t ChannelSetOwnerWindow(int32_t channel, uintptr_t window, LinkoraPostMessage post) {
    auto c = Channel(channel);
    if (!c) return kNoChannel;
    // The base class ignores the window, so 0 means that the channel exists, not that it will post
    // notices.
    c->SetOwnerWindow(window, post);
    return 0;
}

int32_t ChannelReset(int32_t channel, int mode) {
    auto c = Channel(channel);
    if (!c) return kNoChannel;
    // Any mode but 1 does nothing and still returns 0.
    if (mode == 1) c->Reset();
    return 0;
}

void ChannelDefault(int32_t channel) {
    // The id is not checked here; a wrong one shows up later as kNoChannel. Passing 0 clears the
    // default, since no channel ever has that id.
    if (CChannelManager* manager = CChannelManager::ForCurrentProcess()) manager->SetDefault(channel);
}

int32_t GroupCreate(int32_t channel, LinkoraGroupCallback callback, void* context) {
    auto c = Channel(channel);
    return c ? c->GroupCreate(callback, context) : kNoChannel;
}

int32_t GroupRemove(int32_t channel, int32_t group) {
    auto c = Channel(channel);
    if (!c) return kNoChannel;
    // The channel's result is dropped, so 0 confirms the channel but not that the group existed.
    c->GroupRemove(group);
    return 0;
}

int32_t GroupRemoveAll(int32_t channel) {
    auto c = Channel(channel);
    if (!c) return kNoChannel;
    c->GroupRemoveAll();
    return 0;
}

int32_t GroupExecute(int32_t channel, int32_t group, uint32_t time, uint32_t cycle) {
    auto c = Channel(channel);
    return c ? c->GroupExecute(group, time, cycle) : kNoChannel;
}

int32_t GroupStop(int32_t channel, int32_t group) {
    auto c = Channel(channel);
    return c ? c->GroupStop(group) : kNoChannel;
}

int32_t GroupPauseExecute(int32_t channel) {
    auto c = Channel(channel);
    return c ? c->GroupPauseExecute() : kNoChannel;
}

int32_t GroupResumeExecute(int32_t channel) {
    auto c = Channel(channel);
    return c ? c->GroupResumeExecute() : kNoChannel;
}

int32_t VariableAdd(int32_t channel, int32_t group, const char* name, int direction, void* value, int size,
                    const char* ignored, uint32_t* status, int32_t* sizeOut) {
    auto c = Channel(channel);
    return c ? c->VariableAdd(group, name, direction, value, size, ignored, status, sizeOut) : kNoChannel;
}

int32_t VariableAddValue(int32_t channel, int32_t group, const char* name, int direction, void* value,
                         uint32_t busType, uint32_t valueType, const char* ignored, uint32_t* status,
                         int32_t* sizeOut) {
    auto c = Channel(channel);
    return c ? c->VariableAddValue(group, name, direction, value, busType, valueType, ignored, status,
                                   sizeOut)
             : kNoChannel;
}

int32_t VariableSet(int32_t group, int32_t variable, int direction, void* value, int size,
                    const char* ignored, uint32_t* status, int32_t* sizeOut) {
    // With no channel parameter, this and the calls below up to CheckReadWrite work on the default
    // channel. That default is shared by the whole process, so a thread that changes it redirects
    // these calls for the others, and a group number must come from the channel that is the
    // default at that moment.
    auto c = Channel(0);
    return c ? c->VariableSet(group, variable, direction, value, size, ignored, status, sizeOut) : kNoChannel;
}

int32_t VariableGet(int32_t group, int32_t variable, BSTR* name, int* direction, void** value, int* size,
                    BSTR* text) {
    auto c = Channel(0);
    if (!c) return kNoChannel;
    std::string nameText, textText;
    const int32_t rc = c->VariableGet(group, variable, nameText, direction, value, size, textText);
    // On failure both strings are set to null, so the caller never sees an old pointer. On success
    // they are new strings that the caller has to free. The checks allow either pointer to be left
    // out.
    if (name) *name = rc == 0 ? platform::BstrFromUtf8(nameText) : nullptr;
    if (text) *text = rc == 0 ? platform::BstrFromUtf8(textText) : nullptr;
    return rc;
}

int32_t VariableGetCount(int32_t group) {
    auto c = Channel(0);
    // Both failures are negative, kNoChannel and the channel's own code for a missing group, so a
    // result of 0 or more is a real count.
    return c ? c->VariableGetCount(group) : kNoChannel;
}

int32_t VariableGetMaxCount(int32_t group) {
    auto c = Channel(0);
    return c ? c->VariableGetMaxCount(group) : kNoChannel;
}

int32_t VariableRemove(int32_t group, int32_t variable) {
    auto c = Channel(0);
    return c ? c->VariableRemove(group, variable) : kNoChannel;
}

int32_t VariableRemoveAll(int32_t group) {
    auto c = Channel(0);
    return c ? c->VariableRemoveAll(group) : kNoChannel;
}

int32_t Read(const char* name, void* buffer, int size, int timeout, int mode, int* transferred) {
    auto c = Channel(0);
    return c ? c->Read(name, buffer, size, timeout, mode, transferred) : kNoChannel;
}

int32_t ReadValue(const char* name, void* buffer, uint32_t busType, uint32_t valueType, int timeout, int mode,
                  int* transferred) {
    auto c = Channel(0);
    return c ? c->ReadValue(name, buffer, busType, valueType, timeout, mode, transferred) : kNoChannel;
}

int32_t Write(const char* name, void* buffer, int size, int timeout, int mode, int* transferred) {
    auto c = Channel(0);
    return c ? c->Write(name, buffer, size, timeout, mode, transferred) : kNoChannel;
}

int32_t CheckReadWrite(int32_t handle, uint32_t* value) {
    auto c = Channel(0);
    return c ? c->CheckReadWrite(handle, value) : kNoChannel;
}

int32_t GetLastErrorStr(BSTR* text, int32_t channel) {
    auto c = Channel(channel);
    if (!c) return kNoChannel;
    // The text can come from an earlier call: ServerCall, for one, writes it on failure and leaves
    // it alone on success.
    if (text) *text = platform::BstrFromUtf8(c->LastError());
    return 0;
}

int32_t GetErrorDetails(uint32_t code, BSTR* text, uint32_t* detail, int32_t channel) {
    auto c = Channel(channel);
    if (!c) return kNoChannel;
    std::string message;
    // The outcome of the lookup goes into detail, not into the return value. An EtherCAT channel,
    // for example, gives an empty text and a detail of 0 for every code, and the function still
    // returns 0.
    const uint32_t result = c->GetErrorText(code, message);
    if (text) *text = platform::BstrFromUtf8(message);
    if (detail) *detail = result;
    return 0;
}
}
