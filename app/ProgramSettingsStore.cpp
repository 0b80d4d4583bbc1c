/*
 * Loads and saves the program's working choices as a settings document. The file object works on
 * one settings record and is handed the host, which forwards unit settings and variable checks to
 * the hooks. Load copies the four shown variables out of that record, and Save copies them in
 * before writing.
 */
#include "app/ProgramSettingsStore.h"

#include "drive/SettingsFile.h"
#include "foundation/XmlDocument.h"
#include "platform/Prompt.h"

namespace app {

struct CProgramSettingsStore::Impl : public drive::ISettingsHost {
    explicit Impl(ProgramSettingsHooks h) : hooks(std::move(h)) { file.SetDefaultSettings(); }

    void SetChannelVariable(int channel, const std::string& name) override {
        // Channels are 0 to 3; a name for any other number is dropped.
        if (channel >= 0 && channel < 4) channels[static_cast<size_t>(channel)] = name;
    }
    void AssignChannels() override {}
    std::string GetChannelVariable(int channel) const override {
        return channel >= 0 && channel < 4 ? channels[static_cast<size_t>(channel)] : std::string();
    }
    void SaveUnitSettings(foundation::CXmlNode& ua) override {
        if (hooks.saveUnits) hooks.saveUnits(ua);
    }
    void LoadUnitSettings(const foundation::CXmlNode& ua) override {
        if (hooks.loadUnits) hooks.loadUnits(ua);
    }
    bool IsDescriptionVariable(const std::string& name) const override {
        // With no hook set, no name counts as known.
        return hooks.isVariable && hooks.isVariable(name);
    }
    drive::ScreenArea VirtualScreen() const override {
        return {hooks.left, hooks.top, hooks.width, hooks.height};
    }

    ProgramSettingsHooks hooks;
    // Stays declared before the file object, which is built from it: members are constructed in
    // this order and destroyed in reverse.
    drive::CDriveSettings settings;
    drive::CSettingsFile file{settings, *this};
    std::array<std::string, 4> channels;
};

CProgramSettingsStore::CProgramSettingsStore(ProgramSettingsHooks hooks)
    : impl_(std::make_unique<Impl>(std::move(hooks))) {}

CProgramSettingsStore::~CProgramSettingsStore() = default;

bool CProgramSettingsStore::Load(const std::filesystem::path& path, std::array<std::string, 4>& shown) {
    foundation::CXmlDocument probe;
    // A file that does not load or has another root name ends here with a message; shown is
    // untouched on every false return.
    if (probe.Load(path) != foundation::S_OK || probe.Root().Name() != drive::CSettingsFile::kRootName) {
        std::string text = "'";
        text += path.string();
        text += "' is not a configuration file";
        platform::Prompts().MessageBox(text, "Open configuration file",
                                       platform::MB_OK | platform::MB_ICONSTOP);
        return false;
    }
    if (!impl_->file.LoadProgramSettings(path)) return false;
    for (size_t i = 0; i < 4; ++i) shown[i] = impl_->settings.Var[i];
    return true;
}

bool CProgramSettingsStore::Save(const std::filesystem::path& path, const std::array<std::string, 4>& shown,
                                 std::string* error) {
    // The names stay in the record even if writing fails.
    for (size_t i = 0; i < 4; ++i) impl_->settings.Var[i] = shown[i];
    return impl_->file.SaveProgramSettings(path, error);
}

bool CProgramSettingsStore::ReadQuietly(const std::filesystem::path& path) {
    foundation::CXmlDocument probe;
    // Same test as in Load, but silent; what is read is reached through Settings().
    if (probe.Load(path) != foundation::S_OK || probe.Root().Name() != drive::CSettingsFile::kRootName) return false;
    return impl_->file.LoadProgramSettings(path, true);
}

drive::CDriveSettings& CProgramSettingsStore::Settings() {
    return impl_->settings;
}

}  // namespace app
