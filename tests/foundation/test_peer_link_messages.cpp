/*
 * Runs the requests that CCommCOIQd exchanges with its peer and checks what each leaves behind:
 * the result, m_lastError, the parsed members and the questions put to the user. Answers come from
 * one of two places. After SetConfigurationPath they are CDATA sections of a definitions file in a
 * temporary folder; after m_channel.Open they come from a TestPeerTool, served on a second thread
 * because the request blocks until its answer arrives. Message boxes go to scripted prompts, so an
 * expected answer must be pushed before the request that asks for it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "PeerToolFixture.h"
#include "foundation/CommCOIQd.h"
#include "foundation/XmlDocument.h"
#include "platform/Prompt.h"

using namespace foundation;

namespace fs = std::filesystem;
using platform::FakeClock;
using platform::IDNO;
using platform::IDYES;

namespace {

// Replaces any earlier content. Binary mode keeps the CR LF pairs as written, and the stream is
// closed on return, so the file can be read back at once.
void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// A file that can't be opened reads as an empty string.
std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A definitions file: one child per request code with the answer in CDATA.
std::string Definitions(std::initializer_list<std::pair<int, std::string>> answers) {
    // Answers are pasted in unescaped, so none may contain the CDATA end mark. An empty list gives
    // a root without children, which is still a readable file.
    std::string text = "<PelmoraFromFC>\r\n";
    for (const auto& [code, answer] : answers)
        text += "\t<Answer code=\"" + std::to_string(code) + "\"><![CDATA[" + answer + "]]></Answer>\r\n";
    return text + "</PelmoraFromFC>\r\n";
}

// Passing an empty string for a part leaves that element out; the refusal cases build their
// missing nodes this way.
std::string StartupInfo(const std::string& nodeInfo, const std::string& paramFile,
                        const std::string& definitions = "<DEFINITIONS><Def a=\"1\"/></DEFINITIONS>") {
    return "<STARTUPINFO>" + nodeInfo + paramFile + definitions + "</STARTUPINFO>";
}

// The hardware code is written in hexadecimal, so reading it as 0x21 (33) also proves that the
// prefix is understood.
const char* const kNodeInfo =
    "<NODE_INFO HardwareCode=\"0x21\" ProductCode=\"1234\" ProducVersion=\"3\" "
    "Beta=\"7\" Title=\"Axis 1\"/>";

// Known vocabularies offered by the drive's communication object.
class FixedVocabularies : public CVocabularyListSource {
  public:
    explicit FixedVocabularies(std::string xml) : xml_(std::move(xml)) {}
    // Returns the number of entries under the root, or -1 when the text can't be parsed. The call
    // is counted before parsing, so failed attempts count too.
    int GetVocabularyList(CXmlDocument& list) override {
        ++calls;
        if (list.LoadXml(xml_) != S_OK) return -1;
        return list.Root().GetChildCount();
    }
    // Lets a test tell whether a request consulted the list at all.
    int calls = 0;

  private:
    std::string xml_;
};

// Each test gets its own folder, prompts, clock and messages object, so nothing carries over
// between tests.
class PeerMessagesTest : public ::testing::Test {
  protected:
    PeerMessagesTest() {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tunova-peermsg-XXXXXX";
        folder_ = mkdtemp(pattern);
        platform::SetPromptService(&prompts_);
        // A question that no test scripted is answered with Cancel, which is neither the Yes nor
        // the No the cases push.
        prompts_.SetDefaultAnswer(platform::IDCANCEL);
    }
    ~PeerMessagesTest() override {
        // The service holds a pointer to prompts_, which is destroyed after this body, so it must
        // be unhooked first.
        platform::SetPromptService(nullptr);
        // The error_code overload keeps a failed clean-up from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // From-files mode on "<folder>/plant.xml" holding these definitions.
    void UseFiles(const std::string& definitions) {
        // May be called repeatedly in one test: the path stays the same and the file is
        // overwritten with the next set of answers.
        coi_.m_file.SetConfigurationPath((folder_ / "plant.xml").string());
        WriteText(folder_ / "plant.xml", definitions);
    }
    // Plays the peer for one request: returns the request text it got.
    std::future<std::string> AnswerOnce(TestPeerTool& peer, std::string answer) {
        // Start this before the request, or the calling thread would block with nobody to answer.
        // The peer is captured by reference and must outlive the future; the answer is copied.
        return std::async(std::launch::async, [&peer, answer] {
            std::string text;
            // A failed receive yields a marker that matches no request, so the comparison in the
            // test fails with a readable text.
            if (!peer.Receive(&text)) return std::string("<nothing>");
            peer.Send(answer);
            return text;
        });
    }

    fs::path folder_;
    platform::ScriptedPrompts prompts_;
    FakeClock clock_;
    // Declared after clock_ because it is constructed from it; members are destroyed in reverse
    // order, so the clock also outlives it.
    CCommCOIQd coi_{clock_};
};

}  // namespace

// Both slash kinds separate the folder. The extension is cut only when it is exactly lower-case
// .xml with something in front of it, so plant.XML and a bare .xml stay whole.
TEST(PeerFilesTest, ConfigurationPathGivesFolderAndName) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"D:\\cfg\\plant.xml", "D:\\cfg", "plant"},
        {"/srv/cfg/plant.xml", "/srv/cfg", "plant"},
        {"a.xml", "", "a"},
        {"/srv/data.xml", "/srv", "data"},
        {"/srv/plant.XML", "/srv", "plant.XML"},
        {"/srv/plant", "/srv", "plant"},
        {"/srv/.xml", "/srv", ".xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A new object per row, since m_fromFiles has to be seen going from false to true.
        CCommFPQdFile file;
        EXPECT_FALSE(file.m_fromFiles);
        file.SetConfigurationPath(c.path);
        EXPECT_TRUE(file.m_fromFiles);
        EXPECT_EQ(file.m_folder, c.folder);
        EXPECT_EQ(file.m_fileName, c.name);
    }
    // Both file names are rebuilt from folder and short name: plant gives plant.xml for the
    // definitions and plant.Qz.xml for the configuration.
    CCommFPQdFile file;
    file.SetConfigurationPath("/srv/cfg/plant.xml");
    EXPECT_EQ(file.DefinitionsFile(), fs::path("/srv/cfg/plant.xml"));
    EXPECT_EQ(file.ConfigurationFile(), fs::path("/srv/cfg/plant.Qz.xml"));
    // A short name is no exception: its files are found beside it.
    file.SetConfigurationPath("/srv/a.xml");
    EXPECT_EQ(file.DefinitionsFile(), fs::path("/srv/a.xml"));
    EXPECT_EQ(file.ConfigurationFile(), fs::path("/srv/a.Qz.xml"));
}

// Lookup goes by the code attribute and not by element name or position. With code 17 present
// twice the first one wins, and 0x10 is found as 16.
TEST_F(PeerMessagesTest, DefinitionsAnswerByCode) {
    UseFiles(
        "<Defs><!-- comment --><A code=\"21\"><![CDATA[<conf/>]]></A><A code=\"17\"><![CDATA[first]]></A>"
        "<A code=\"17\"><![CDATA[second]]></A><A code=\"5\">no cdata</A><A><![CDATA[no code]]></A>"
        "<A code=\"0x10\"><![CDATA[hex]]></A></Defs>");
    EXPECT_EQ(coi_.m_file.GetDefinition(17), "first");
    EXPECT_EQ(coi_.m_file.GetDefinition(21), "<conf/>");
    EXPECT_EQ(coi_.m_file.GetDefinition(16), "hex");
    // An entry whose text is not CDATA counts as having no answer, just like the unknown code 99
    // below.
    EXPECT_EQ(coi_.m_file.GetDefinition(5), "");
    // An entry without a code attribute is filed under -1.
    EXPECT_EQ(coi_.m_file.GetDefinition(-1), "no code");
    EXPECT_EQ(coi_.m_file.GetDefinition(99), "");
    WriteText(folder_ / "plant.xml", "<Defs><A code=\"17\">");  // damaged
    // The file is read again for each lookup, so damage or removal shows immediately. A truncated
    // file gives an empty answer even though code 17 is visible in it.
    EXPECT_EQ(coi_.m_file.GetDefinition(17), "");
    fs::remove(folder_ / "plant.xml");
    EXPECT_EQ(coi_.m_file.GetDefinition(17), "");
}

TEST_F(PeerMessagesTest, StartupInfoFromTheLivePeer) {
    TestPeerTool peer;
    // Open reports success as 0.
    ASSERT_EQ(coi_.m_channel.Open(peer.ChannelText()), 0);
    // The file has to exist beforehand: that is what triggers the overwrite question answered with
    // Yes below.
    WriteText(folder_ / "axis.par", "existing");
    prompts_.PushAnswer(IDYES);  // overwrite with default
    auto request = AnswerOnce(peer, StartupInfo(kNodeInfo, "<PARAM_FILE Filename=\"axis.par\" Location=\"" +
                                                               folder_.string() + "\"/>"));
    ASSERT_TRUE(coi_.ReqGetStartupInfo()) << coi_.m_lastError;
    // On the wire a request is its decimal code, a comma and the XML.
    EXPECT_EQ(request.get(), "17,<GET_STARTUPINFO Version=\"1\"/>");
    EXPECT_EQ(coi_.m_lastError, "");
    EXPECT_EQ(coi_.m_hardwareCode, 0x21u);
    EXPECT_EQ(coi_.m_productIdentity.code, 1234);
    EXPECT_EQ(coi_.m_productIdentity.version.major, 3);
    // ProducVersion holds the single number 3, so just the major part is known; the Beta attribute
    // arrives as preNumber.
    EXPECT_TRUE(coi_.m_productIdentity.version.majorOnly);
    EXPECT_EQ(coi_.m_productIdentity.version.preNumber, 7u);
    EXPECT_EQ(coi_.m_productIdentity.GetRole(), kRoleFirmware);
    EXPECT_EQ(coi_.m_title, "Axis 1");
    EXPECT_EQ(coi_.m_paramFile, (folder_ / "axis.par").string());
    // Yes to overwriting means the default file is to be created, although one exists.
    EXPECT_TRUE(coi_.m_createDefaultParamFile);
    EXPECT_TRUE(coi_.m_paramFileChanged);
    EXPECT_EQ(coi_.m_definitions.Root().Name(), "DEFINITIONS");
    ASSERT_NE(coi_.m_definitions.Root().FindNode("Def"), nullptr);
    ASSERT_EQ(prompts_.AskedCount(), 1u);
    const auto asked = prompts_.Asked()[0];
    EXPECT_EQ(asked.text,
              "The parameters file: \"" + coi_.m_paramFile + "\" exists\nOverwrite it with default?");
    EXPECT_EQ(asked.flags, platform::MB_YESNO | platform::MB_ICONEXCLAMATION);
}

// Each answer is refused at a different check, and the exact text tells which one stopped it. The
// busy answer also lacks every node, so its text proves that the Error attribute is looked at
// before NODE_INFO.
TEST_F(PeerMessagesTest, StartupInfoRefusals) {
    const std::string param = "<PARAM_FILE Filename=\"p.par\"/>";
    struct Case {
        std::string answer;
        std::string error;
    };
    // In the number check the text lists product code, version and hardware code in that order, as
    // received: a hardware code of -3 ends up as "12; 2; -3". One bad value is enough to refuse.
    const Case cases[] = {
        {"not xml <", "Load configuration string failed"},
        {"", "Load configuration string failed"},
        {"plain words", "Load configuration string failed"},
        {"<S Error=\"busy\"/>", "GetAttribute('Error') returns: busy"},
        {StartupInfo("", param), "Node missing : NODE_INFO"},
        {StartupInfo("<NODE_INFO HardwareCode=\"5\" ProductCode=\"0\" ProducVersion=\"2\"/>", param),
         "product code and/or product version and/or hardware code not greater than zero: 0; 2; 5"},
        {StartupInfo("<NODE_INFO HardwareCode=\"0\" ProductCode=\"12\" ProducVersion=\"2\"/>", param),
         "product code and/or product version and/or hardware code not greater than zero: 12; 2; 0"},
        {StartupInfo("<NODE_INFO HardwareCode=\"-3\" ProductCode=\"12\" ProducVersion=\"2\"/>", param),
         "product code and/or product version and/or hardware code not greater than zero: 12; 2; -3"},
        {StartupInfo("<NODE_INFO HardwareCode=\"5\" ProductCode=\"40000\" ProducVersion=\"2\"/>", param),
         "product code and/or product version and/or hardware code not greater than zero: 40000; 2; 5"},
        {StartupInfo(kNodeInfo, ""), "Node missing : PARAM_FILE"},
        {StartupInfo(kNodeInfo, "<PARAM_FILE Location=\"/x\"/>"),
         "The parameters file name is missing! Connection is not possible!"},
        {StartupInfo(kNodeInfo, param, ""), "Node missing : DEFINITIONS"},
    };
    // The same coi_ serves all rows, so the check after the loop covers every refusal at once.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        UseFiles(Definitions({{17, c.answer}}));
        // Stale text planted here would show if a refusal failed to replace it.
        coi_.m_lastError = "old";
        EXPECT_FALSE(coi_.ReqGetStartupInfo());
        EXPECT_EQ(coi_.m_lastError, c.error);
    }
    EXPECT_EQ(coi_.m_definitions.Root().Name(), "");  // never reached
}

// An exchange that fails differs from an answer that can't be read: the request returns false but
// clears m_lastError without putting a text there.
TEST_F(PeerMessagesTest, FailedExchangeLeavesNoText) {
    coi_.m_lastError = "old";
    EXPECT_FALSE(coi_.ReqGetStartupInfo());  // link not open
    EXPECT_EQ(coi_.m_lastError, "");
}

// A ProducVersion of 0 makes the request look the product up in the known vocabularies. For
// product 1234 the 2.4 entry beats 2.1 and 2.3, while the beta entry is passed over despite its
// higher major number. The winner stands between the others, so taking the first or last match
// would fail.
TEST_F(PeerMessagesTest, VersionZeroTakesTheNewestKnownRelease) {
    FixedVocabularies known(
        "<Vocabularies>"
        "<V pver=\"1234,2,1,0,0,0\" descr=\"old\"/>"
        "<V pver=\"1234,2,4,0,0,0\" descr=\"newest release\"/>"
        "<V pver=\"1234,3,0,0,2,1\" descr=\"beta\"/>"
        "<V pver=\"999,9,0,0,0,0\" descr=\"other product\"/>"
        "<V pver=\"1234,2,3,0,0,0\" descr=\"middle\"/>"
        "</Vocabularies>");
    // Borrowed pointer to a local, while coi_ lives on in the fixture; it is set back to null
    // further down.
    coi_.m_communication = &known;
    const std::string param = "<PARAM_FILE Filename=\"p.par\"/>";
    UseFiles(Definitions(
        {{17,
          StartupInfo("<NODE_INFO HardwareCode=\"5\" ProductCode=\"1234\" ProducVersion=\"0\"/>", param)}}));
    ASSERT_TRUE(coi_.ReqGetStartupInfo()) << coi_.m_lastError;
    // The name is taken from the descr attribute of the chosen entry.
    EXPECT_EQ(coi_.m_productIdentity.name, "newest release");
    EXPECT_EQ(coi_.m_productIdentity.version.minor, 4);

    // No release known for the product: the identity stays reset and the request fails.
    UseFiles(Definitions(
        {{17,
          StartupInfo("<NODE_INFO HardwareCode=\"5\" ProductCode=\"777\" ProducVersion=\"0\"/>", param)}}));
    EXPECT_FALSE(coi_.ReqGetStartupInfo());
    // The identity is reset to -1, yet the error text still quotes the 777 from the answer.
    EXPECT_EQ(coi_.m_productIdentity.code, -1);
    EXPECT_EQ(coi_.m_lastError,
              "product code and/or product version and/or hardware code not greater than zero: 777; 0; 5");
    // Without a source a zero version can't be resolved, even for product 1234, which was found
    // before.
    coi_.m_communication = nullptr;
    UseFiles(Definitions(
        {{17,
          StartupInfo("<NODE_INFO HardwareCode=\"5\" ProductCode=\"1234\" ProducVersion=\"0\"/>", param)}}));
    EXPECT_FALSE(coi_.ReqGetStartupInfo());
    // One lookup for each of the two requests made while the source was set, none for the last.
    EXPECT_EQ(known.calls, 2);
}

// An absent Create counts like "1": a default file is wanted, and the user is asked only if one
// exists already. With "0" an existing file is used silently and a missing one raises the create
// question. Declining the overwrite still succeeds and marks the file as changed; declining the
// creation fails the request.
TEST_F(PeerMessagesTest, ParametersFileCreationQuestions) {
    struct Case {
        const char* create;  // attribute text, null when absent
        bool exists;
        int answer;  // 0: no question expected
        bool result;
        bool createDefault;
        bool changed;
    };
    const Case cases[] = {
        {nullptr, false, 0, true, true, true},  // absent and missing: no question
        {nullptr, true, IDYES, true, true, true}, {"1", true, IDNO, true, false, true},
        {"0", false, IDYES, true, true, true},    {"0", false, IDNO, false, false, false},
        {"0", true, 0, true, false, false},       {"1", false, 0, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.create ? c.create : "absent") + (c.exists ? " exists" : " missing"));
        // A new object per row, so flags set by one row can't satisfy the next.
        CCommCOIQd coi(clock_);
        // The prompts are shared by all rows; clearing them makes the count below apply to this
        // row alone.
        prompts_.Clear();
        if (c.answer != 0) prompts_.PushAnswer(c.answer);
        const fs::path file = folder_ / "p.par";
        // Removes what the previous row may have written; removing a missing file is not an error.
        fs::remove(file);
        if (c.exists) WriteText(file, "x");
        const std::string create = c.create ? std::string(" Create=\"") + c.create + "\"" : std::string();
        coi.m_file.SetConfigurationPath((folder_ / "plant.xml").string());
        WriteText(folder_ / "plant.xml",
                  Definitions(
                      {{17, StartupInfo(kNodeInfo, "<PARAM_FILE Filename=\"p.par\" Location=\"/elsewhere\"" +
                                                       create + "/>")}}));
        EXPECT_EQ(coi.ReqGetStartupInfo(), c.result) << coi.m_lastError;
        // From files the parameters file lies beside the configuration file, whatever "Location" says.
        EXPECT_EQ(coi.m_paramFile, file.string());
        EXPECT_EQ(coi.m_createDefaultParamFile, c.createDefault);
        EXPECT_EQ(coi.m_paramFileChanged, c.changed);
        // This also catches a question in a row that expects none.
        EXPECT_EQ(prompts_.AskedCount(), c.answer != 0 ? 1u : 0u);
        // When the user declines the creation, the request stops before it stores the definitions.
        EXPECT_EQ(coi.m_definitions.Root().Name(), c.result ? "DEFINITIONS" : "");
        // Only this combination asks about creating; the other questions are about overwriting,
        // whose text is checked with the live peer.
        if (c.create && std::string(c.create) == "0" && !c.exists) {
            ASSERT_EQ(prompts_.AskedCount(), 1u);
            EXPECT_EQ(prompts_.Asked()[0].text,
                      "The parameters file: \"" + file.string() + "\" is missing.\nCreate default?");
        }
    }
}

// With a live peer nothing is put in front of the name: neither the current folder nor one from a
// configuration path.
TEST_F(PeerMessagesTest, ParametersFileWithoutLocationIsTheNameAlone) {
    TestPeerTool peer;
    ASSERT_EQ(coi_.m_channel.Open(peer.ChannelText()), 0);
    auto request = AnswerOnce(peer, StartupInfo(kNodeInfo, "<PARAM_FILE Filename=\"only.par\"/>"));
    EXPECT_TRUE(coi_.ReqGetStartupInfo()) << coi_.m_lastError;
    // Waits for the peer thread to finish; the request text itself is checked in another test.
    request.get();
    EXPECT_EQ(coi_.m_paramFile, "only.par");
}

// The answer to code 21 becomes m_configuration, whether it comes from the file or the peer.
TEST_F(PeerMessagesTest, ConfigurationArrivesAtStartUp) {
    UseFiles(Definitions({{21, "<SET_PELMORA_CONFIGURATION><Io Mode=\"2\"/></SET_PELMORA_CONFIGURATION>"}}));
    ASSERT_TRUE(coi_.ReqSetConfiguration());
    ASSERT_NE(coi_.m_configuration.Root().FindNode("Io"), nullptr);

    // An unreadable answer keeps what was there.
    TestPeerTool peer;
    // A second object is used because coi_ has been switched to files.
    CCommCOIQd live(clock_);
    live.m_configuration.LoadXml("<C><Kept/></C>");
    ASSERT_EQ(live.m_channel.Open(peer.ChannelText()), 0);
    // Covers both unreadable kinds: markup that breaks off and text without any markup.
    for (const char* answer : {"<broken", "plain words"}) {
        SCOPED_TRACE(answer);
        auto request = AnswerOnce(peer, answer);
        EXPECT_FALSE(live.ReqSetConfiguration());
        EXPECT_EQ(request.get(), "21,<SET_PELMORA_CONFIGURATION/>");
        // Holds only if a failed parse leaves the previous document untouched.
        EXPECT_NE(live.m_configuration.Root().FindNode("Kept"), nullptr);
    }
}

// The result is 0 when the peer accepts, 2 when it refuses with an Error attribute, whose value
// becomes m_lastError, and 1 when the answer can't be read.
TEST_F(PeerMessagesTest, CanEndConfigureOffersThePendingConfiguration) {
    TestPeerTool peer;
    ASSERT_EQ(coi_.m_channel.Open(peer.ChannelText()), 0);
    // The line breaks and tab between the elements are absent from the request expected below,
    // while the escaped ampersand has to go out escaped again.
    ASSERT_EQ(coi_.m_pendingConfiguration.LoadXml("<CONF>\r\n\t<Io Mode=\"2\">a&amp;b</Io>\r\n</CONF>"),
              S_OK);
    // Appears in the request as ParamFileDataChanged="1".
    coi_.m_paramFileChanged = true;
    struct Case {
        const char* answer;
        int32_t result;
        const char* error;
    };
    const Case cases[] = {
        {"<CAN_END_CONFIGURE/>", 0, ""},
        {"<CAN_END_CONFIGURE Error=\"Value out of range\"/>", 2, "Value out of range"},
        {"garbage", 1, "Pelmora - CAN_END_CONFIGURE: xml string load error"},
        {"<CAN_END_CONFIGURE", 1, "Pelmora - CAN_END_CONFIGURE: xml string load error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        auto request = AnswerOnce(peer, c.answer);
        EXPECT_EQ(coi_.ReqCanEndConfigure(), c.result);
        EXPECT_EQ(coi_.m_lastError, c.error);
        // The children of CONF travel under a new root. The text must be identical in each round,
        // so building it may not alter the pending document.
        EXPECT_EQ(request.get(),
                  "20,<CAN_END_CONFIGURE ParamFileDataChanged=\"1\" ConfQzDataChanged=\"0\"><Io "
                  "Mode=\"2\">a&amp;b</Io>"
                  "</CAN_END_CONFIGURE>");
    }
    // The pending configuration itself is left as it was.
    EXPECT_EQ(coi_.m_pendingConfiguration.Root().Name(), "CONF");

    // A peer that does not answer: the empty answer can't be read.
    auto silent = std::async(std::launch::async, [&] { return coi_.ReqCanEndConfigure(); });
    // The request waits on the other thread so that this one can move the fake clock; the time-out
    // passes without real waiting.
    std::string text;
    // Taking the request first ensures that the exchange has begun before time is advanced.
    ASSERT_TRUE(peer.Receive(&text));
    ASSERT_TRUE(TickUntil(
        clock_, [&] { return silent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(silent.get(), 1);
}

// No entry for code 20 exists, yet the result is 0: from files the request is accepted without
// looking for an answer.
TEST_F(PeerMessagesTest, CanEndConfigureFromFilesNeedsNoExchange) {
    UseFiles(Definitions({}));
    // Even a changed configuration needs no confirmation here.
    coi_.m_configurationChanged = true;
    EXPECT_EQ(coi_.ReqCanEndConfigure(), 0);
    EXPECT_EQ(coi_.m_lastError, "");
}

TEST_F(PeerMessagesTest, ConfigurationGoesBackToTheConfigurationFile) {
    // An empty definitions file is enough, since this request writes a file instead of reading an
    // answer.
    UseFiles(Definitions({}));
    // A configuration holding CDATA of its own must survive the CDATA around it.
    ASSERT_EQ(
        coi_.m_configuration.LoadXml("<SET_PELMORA_CONFIGURATION><Script><![CDATA[if a]]b > c]]></Script>"
                                     "<Io Mode=\"2\"/></SET_PELMORA_CONFIGURATION>"),
        S_OK);
    std::string expected;
    coi_.ReqGetBackConfiguration();
    EXPECT_EQ(prompts_.AskedCount(), 0u);
    // The root of m_configuration itself is renamed, unlike the pending configuration, which
    // ReqCanEndConfigure leaves alone.
    EXPECT_EQ(coi_.m_configuration.Root().Name(), "GET_PELMORA_CONFIGURATION");
    // Taken after the request, because the saved text carries the new root name.
    ASSERT_EQ(coi_.m_configuration.GetXml(expected), S_OK);

    CXmlDocument saved;
    ASSERT_EQ(saved.Load(folder_ / "plant.Qz.xml"), S_OK) << ReadText(folder_ / "plant.Qz.xml");
    EXPECT_EQ(saved.Root().Name(), "PelmoraToFC");
    const CXmlNode* request = saved.Root().FindNode("Request");
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->GetAttributeInt("code", 0), 22);
    // The script's own CDATA end mark would close the section around it, so the writer has to cut
    // the text into several sections. Joined in order they must give back the exact text.
    std::string joined;
    for (const CXmlNode* part : request->Children())
        if (part->Name() == CXmlNode::kCData) joined += part->Value();
    EXPECT_EQ(joined, expected);
    // Parsing the joined text again shows that the nested script came through as an element.
    CXmlDocument configuration;
    ASSERT_EQ(configuration.LoadXml(joined), S_OK);
    ASSERT_NE(configuration.Root().FindNode("Script"), nullptr);

    // A folder that can't be written: the failure is shown, nothing half-written stays.
    coi_.m_file.m_folder = (folder_ / "missing").string();
    coi_.ReqGetBackConfiguration();
    ASSERT_EQ(prompts_.AskedCount(), 1u);
    EXPECT_EQ(prompts_.Asked()[0].text, "1");
    EXPECT_EQ(prompts_.Asked()[0].caption, "Tunova");
    EXPECT_EQ(prompts_.Asked()[0].flags, platform::MB_OK);
    // A failed save must not create the missing folder either.
    EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

// The same request as for files, but here the outcome comes from the peer: silence for success,
// the Error value for a refusal, a fixed text for an unreadable answer.
TEST_F(PeerMessagesTest, ConfigurationGoesBackToTheLivePeer) {
    TestPeerTool peer;
    ASSERT_EQ(coi_.m_channel.Open(peer.ChannelText()), 0);
    ASSERT_EQ(coi_.m_configuration.LoadXml("<SET_PELMORA_CONFIGURATION><Io/></SET_PELMORA_CONFIGURATION>"),
              S_OK);
    struct Case {
        const char* answer;
        const char* shown;  // empty: no message
    };
    const Case cases[] = {
        {"<GET_PELMORA_CONFIGURATION/>", ""},
        {"<GET_PELMORA_CONFIGURATION Error=\"Project is read-only\"/>", "Project is read-only"},
        {"not xml", "Error calling ReqGetBackConfiguration: the answer can't be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        prompts_.Clear();
        auto request = AnswerOnce(peer, c.answer);
        coi_.ReqGetBackConfiguration();
        // The document starts with the SET root and is renamed in the first round; later rounds
        // send it with the name it already has.
        EXPECT_EQ(request.get(), "22,<GET_PELMORA_CONFIGURATION><Io/></GET_PELMORA_CONFIGURATION>");
        if (*c.shown == '\0') {
            EXPECT_EQ(prompts_.AskedCount(), 0u);
        } else {
            ASSERT_EQ(prompts_.AskedCount(), 1u);
            EXPECT_EQ(prompts_.Asked()[0].text, c.shown);
        }
    }
    // A failed exchange shows its code.
    coi_.m_channel.Close();
    prompts_.Clear();
    coi_.ReqGetBackConfiguration();
    ASSERT_EQ(prompts_.AskedCount(), 1u);
    // The code is printed as unsigned 32-bit hexadecimal: 0xFFFFFFF1 is -15.
    EXPECT_EQ(prompts_.Asked()[0].text, "0xFFFFFFF1: Error calling ReqGetBackConfiguration");
}

// The inner block ends the object's life before the peer reads, so the message can only stem from
// its destruction. Unlike requests it carries no code and no comma.
TEST_F(PeerMessagesTest, DestroyingTheMessagesObjectClosesTheLink) {
    TestPeerTool peer;
    {
        CCommCOIQd coi(clock_);
        ASSERT_EQ(coi.m_channel.Open(peer.ChannelText()), 0);
    }
    std::string text;
    ASSERT_TRUE(peer.Receive(&text));
    EXPECT_EQ(text, "Close");
}
