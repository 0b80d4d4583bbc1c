#include "drive/ParamFileImport.h"
#include "drive/Qd.h"
#include "engine/Channel.h"
#include "engine/ChannelTypes.h"
#include "engine/Main.h"
#include "foundation/ProgramFolders.h"
#include "platform/Prompt.h"

namespace drive {

int CQd::SaveParametersFileAs(platform::WindowHandle parent, int mode) {
    // Its questions and reports open in front of the window that asked.
    const platform::PromptOwner owner(parent);
    ParamFileSaveChooser chooser;
    if (paramFileChooser_) {
        chooser = [&](const ParamFileSaveSpec& spec, int* filterIndex) {
            ParamFileSaveSpec withParent = spec;
            withParent.parent = parent;
            return paramFileChooser_(withParent, filterIndex);
        };
    }
    ops_.fileOperation = true;
    const int rc =
        drive::SaveParametersFileAs(ParamFileDrive(), mode, chooser, foundation::kProgramName, paramFolder_);
    ops_.fileOperation = false;
    if (rc == kParamFileDone || rc == kParamFileReadErrors) ops_.offlineModified = false;
    return rc;
}

bool CQd::ConfirmSaveAllParameters(platform::WindowHandle parent) {
    const platform::PromptOwner owner(parent);
    ParamSaveAllTarget target;
    target.online = IsConnected() && !IsOffline();
    target.suppressed = silent_ || IsHostMode();
    target.saveToPermanentMemory = [this] { return permanentSave_ ? permanentSave_() : -1; };
    target.saveFileAs = [this, parent](int mode) { return SaveParametersFileAs(parent, mode); };
    return drive::ConfirmSaveAllParameters(target, saveAllAnswer_);
}

std::string CQd::GetCellErrorText(int code) {
    // The engine's own channel numbering; read without clearing the engine's last error, which
    // the caller may still report.
    // Without the engine's channel, the connection window's kind told in the engine's numbering.
    int type = engine::channel_type::kOffline;
    for (const engine::ChannelTypeRow& row : engine::kChannelTypes)
        if (row.kind == ChannelType()) type = row.type;
    if (engine::CMain* engine = EngineOrNull()) {
        const int index = engine->CurrentChannel();
        if (index >= 0 && index < engine->ChannelCount()) {
            if (const engine::CChannel* channel = engine->Channel(index)) type = channel->type;
        }
    }
    return CellErrorTextForChannel(code, type, description_.errorTable);
}

bool CQd::SkipsIn6Settings() const {
    return In6SettingsSkipped(static_cast<int32_t>(state_.hw), identity_.hardwareRevision);
}

}  // namespace drive
