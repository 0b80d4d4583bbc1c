/*
 * Keeps an error code and text shared under a lock, plus a record per thread of what that thread
 * last set. The setters write the thread's record first, without the lock, then the shared pair;
 * OwnText prefers the record and falls back to the shared text. Restore and RestoreOwn put the two
 * halves back separately.
 */
#include "transport/ErrorPair.h"

namespace transport {

namespace {

// The calling thread's own record, on the last pair it recorded on or cleared.
struct OwnSlot {
    const CErrorPair* pair = nullptr;
    CErrorPair::OwnRecord record;
};
thread_local OwnSlot t_own;

CErrorPair::OwnRecord& OwnOf(const CErrorPair* pair) {
    // A thread has one slot for all pairs, so recording on a second pair drops its record of the
    // first.
    if (t_own.pair != pair) t_own = {pair, {}};
    return t_own.record;
}

}  // namespace

std::string CutUtf8(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    // text[cut] is the first byte left out: with a two-byte character at 254 and 255, a limit of
    // 255 steps back to 254.
    size_t cut = maxBytes;
    // Step back over continuation bytes so that the cut lands on a sequence start.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut));
}

void CErrorPair::Clear() {
    // recorded turns false, so OwnText reads the shared text until this thread sets something
    // again.
    OwnOf(this) = {};
    std::lock_guard lock(mutex_);
    code_ = 0;
    text_.clear();
}

void CErrorPair::Set(int32_t newCode, std::string_view newText) {
    std::string cut = CutUtf8(newText, kMaxText);
    OwnOf(this) = {true, {newCode, cut}};
    std::lock_guard lock(mutex_);
    code_ = newCode;
    text_ = std::move(cut);
}

void CErrorPair::SetCode(int32_t newCode) {
    OwnRecord& own = OwnOf(this);
    own.recorded = true;
    own.value.code = newCode;
    std::lock_guard lock(mutex_);
    code_ = newCode;
}

void CErrorPair::SetText(std::string_view newText) {
    std::string cut = CutUtf8(newText, kMaxText);
    OwnRecord& own = OwnOf(this);
    own.recorded = true;
    own.value.text = cut;
    std::lock_guard lock(mutex_);
    text_ = std::move(cut);
}

std::string CErrorPair::OwnText() const {
    if (t_own.pair == this && t_own.record.recorded) return t_own.record.value.text;
    return Text();
}

CErrorPair::OwnRecord CErrorPair::Own() const {
    // Does not go through OwnOf, so asking never discards a record held for another pair.
    return t_own.pair == this ? t_own.record : OwnRecord{};
}

void CErrorPair::RestoreOwn(const OwnRecord& record) {
    OwnOf(this) = record;
}

int32_t CErrorPair::Code() const {
    std::lock_guard lock(mutex_);
    return code_;
}

std::string CErrorPair::Text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

CErrorPair::Value CErrorPair::Get() const {
    std::lock_guard lock(mutex_);
    return {code_, text_};
}

void CErrorPair::Restore(const Value& value) {
    std::lock_guard lock(mutex_);
    code_ = value.code;
    text_ = value.text;
}

}  // namespace transport
