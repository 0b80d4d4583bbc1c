#pragma once

#include <string>

#include "platform/Prompt.h"

namespace platformtest {

// Every prompt asked so far, its caption, text and arguments a line each: for a failure's message.
inline std::string AskedText(platform::ScriptedPrompts& prompts) {
    std::string all;
    for (const auto& asked : prompts.Asked()) {
        all += asked.caption + ": " + asked.text + "\n";
        for (const std::string& arg : asked.args) all += "  " + arg + "\n";
    }
    return all;
}

// Scripted answers for every question asked while the scope lives.
class PromptScope {
  public:
    PromptScope() { platform::SetPromptService(&prompts_); }
    ~PromptScope() { platform::SetPromptService(nullptr); }
    PromptScope(const PromptScope&) = delete;
    PromptScope& operator=(const PromptScope&) = delete;
    platform::ScriptedPrompts& Prompts() { return prompts_; }

  private:
    platform::ScriptedPrompts prompts_;
};

}  // namespace platformtest
