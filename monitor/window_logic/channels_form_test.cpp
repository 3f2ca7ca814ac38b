/*
 * Runs the channel rules together with the settings writer and reader, to show that what the rules
 * accept survives being saved and loaded. The main path starts at Loaded, changes a copy of its
 * channels, checks them, merges them with ChannelsToSave, formats the settings as text and reads
 * that text back through ReadBack. One test walks a table of typed changes, another tries special
 * characters in each text field. The remaining two cover the question about shared folders and the
 * length limits, where FolderNameMax asks the real file system about a temporary folder.
 */
#include "monitor/window_logic/channels_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "settings/settings_rewrite.h"
#include "tests/support/temp_dir.h"

namespace {

using monitor::ChannelField;
using monitor::ChannelProblem;
using monitor::ProblemWeight;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

// CheckChannels uses the length of this path and does not look at the disk, so the folder need not
// exist.
constexpr const char* kRoot = "/home/tester/Log";

// The settings as loaded: three channels in use, a fourth stored beyond them.
CSetting Loaded() {
    // Channel 1 keeps what SetDefaultSettings gives it; the cases below count on its prefix MA,
    // its folder MAIN_LOG and a caption that equals "MAIN" when case is ignored.
    CSetting s;
    SetDefaultSettings(s);
    s.LogRoot = kRoot;
    s.LogMax = 3;
    // A value outside the channels, used later to show that saving channels leaves the other
    // settings alone.
    s.Editor = "/usr/bin/kate";
    s.Log[1] = {"Database", "DB_LOG", "DB", 60};
    s.Log[2] = {"Net", "NET_LOG", "NE", 7};
    // Stored but not in use while LogMax is 3, for the cases that raise the count or expect this
    // channel to stay untouched.
    s.Log[3] = {"Old", "OLD_LOG", "OL", 10};
    return s;
}

// "2 prefix error: two characters, not 1": channel as the user counts, field, weight, text.
std::string Describe(const ChannelProblem& p) {
    // Indexed by the enum values, so both tables must follow the order of ChannelField and
    // ProblemWeight. A value added to either enum needs its name here at the same position, or the
    // lookup gives a wrong name or reads past the end.
    static const char* const kFields[] = {"count", "caption", "folder", "prefix", "days"};
    static const char* const kWeights[] = {"error", "ask", "note"};
    // The count problem has channel -1 and is shown as "-"; the others are shifted to count from
    // 1.
    return (p.channel < 0 ? std::string("-") : std::to_string(p.channel + 1)) + " " +
           kFields[static_cast<int>(p.field)] + " " + kWeights[static_cast<int>(p.weight)] + ": " +
           p.text;
}

// Keeps the order of the list, so comparing the texts also checks the order by channel and field.
Strings Describe(const std::vector<ChannelProblem>& problems) {
    Strings texts;
    for (const ChannelProblem& p : problems) texts.push_back(Describe(p));
    return texts;
}

// The record that the file holds after OK, read back by the settings reader from the text
// written; `changes` receives what the start-up rewrite would change in that text.
CSetting ReadBack(const std::string& text, std::vector<SettingsChange>& changes) {
    // The defaults give the record a defined state before the text is applied to it.
    CSetting read;
    SetDefaultSettings(read);
    ApplySettingsText(read, text);
    // Formats the record just read and compares it with the text it came from. An empty result
    // means that reading and writing again changes nothing.
    changes = CompareSettingsRewrite(text, FormatSettings(read));
    return read;
}

// Each row changes the loaded channels as a user would type, and lists every problem shown
// and, when OK can save, lines the written settings text holds.
TEST(ChannelsFormTest, RulesBiteAndOkWritesWhatTheReaderKeeps) {
    struct Case {
        const char* name;
        std::function<void(ChannelSet&)> type;
        Strings problems;
        // The default lets rows that end in an error leave this out.
        Strings written{};  // lines of the settings text; checked when no error stops OK
    };
    // One byte above the limit of 255 that the loop passes; substr(1) gives the longest name
    // allowed. The rows that use it capture it by reference, so it must outlive the table.
    const std::string long_name(256, 'f');
    const Case cases[] = {
        {"as loaded", [](ChannelSet&) {}, {}, {"LogMax___=3"}},
        // Prefixes.
        {"prefix too short",
         [](ChannelSet& c) { c.log[1].Prefix = "D"; },
         {"2 prefix error: two characters, not 1"}},
        {"prefix empty",
         [](ChannelSet& c) { c.log[1].Prefix = ""; },
         {"2 prefix error: two characters are needed"}},
        {"prefix too long, as the reader would cut it",
         [](ChannelSet& c) { c.log[1].Prefix = "DBX"; },
         {"2 prefix error: two characters, not 3"}},
        {"prefix of blanks around one character",
         [](ChannelSet& c) { c.log[1].Prefix = " D "; },
         {"2 prefix error: two characters, not 1"}},
        {"prefix with blanks around two characters",
         [](ChannelSet& c) { c.log[1].Prefix = " DA "; },
         {},
         {"[LOG_02]\r\nCaption__=Database\r\nDirName__=DB_LOG\r\nPrefix___=DA\r\nKeepDays_=60"}},
        {"prefix duplicate",
         [](ChannelSet& c) { c.log[2].Prefix = "MA"; },
         {"1 prefix error: also the prefix of channel 3",
          "3 prefix error: also the prefix of channel 1"}},
        {"prefix of three channels",
         [](ChannelSet& c) {
             // Together with the default prefix of channel 1 this makes three alike. The blank in
             // "MA " shows that prefixes are compared after trimming.
             c.log[1].Prefix = "MA";
             c.log[2].Prefix = "MA ";
         },
         {"1 prefix error: also the prefix of channels 2 and 3",
          "2 prefix error: also the prefix of channels 1 and 3",
          "3 prefix error: also the prefix of channels 1 and 2"}},
        {"prefix differing in case only (routing tells them apart)",
         [](ChannelSet& c) { c.log[2].Prefix = "ma"; },
         {},
         {"Prefix___=MA\r\n", "Prefix___=ma\r\n"}},
        {"prefix of two non-ASCII characters",
         [](ChannelSet& c) { c.log[2].Prefix = "Äé"; },
         {},
         {"Prefix___=Äé\r\n"}},
        {"prefix beyond the channels in use may repeat",
         [](ChannelSet& c) { c.log[3].Prefix = "MA"; },
         {},
         {"[LOG_04]\r\nCaption__=Old\r\nDirName__=OLD_LOG\r\nPrefix___=OL\r\n"}},
        {"prefix with a comma",
         [](ChannelSet& c) { c.log[1].Prefix = "D,"; },
         {"2 prefix error: no ',': the comma ends the prefix in a message"}},
        {"prefix with a slash",
         [](ChannelSet& c) { c.log[1].Prefix = "D/"; },
         {"2 prefix error: no '/': the prefix begins the log file names"}},
        {"prefix of a probe",
         [](ChannelSet& c) { c.log[1].Prefix = "$$"; },
         {"2 prefix error: \"$$\" begins a probe, never a line"}},
        {"prefix with a quote",
         [](ChannelSet& c) { c.log[1].Prefix = "D\""; },
         {"2 prefix error: no '\"': the settings file does not keep it"}},
        // Folders.
        {"folder shared",
         [](ChannelSet& c) { c.log[2].DirName = "MAIN_LOG"; },
         {"1 folder ask: also the folder of channel 3",
          "3 folder ask: also the folder of channel 1"},
         {"[LOG_03]\r\nCaption__=Net\r\nDirName__=MAIN_LOG\r\n"}},
        {"folder empty",
         [](ChannelSet& c) { c.log[1].DirName = ""; },
         {"2 folder error: a folder name is needed"}},
        {"folder of blanks",
         [](ChannelSet& c) { c.log[1].DirName = "  "; },
         {"2 folder error: a folder name is needed"}},
        {"folder with a slash",
         [](ChannelSet& c) { c.log[1].DirName = "DB/2026"; },
         {"2 folder error: no '/': one folder below the log root"}},
        {"folder with a trailing slash",
         [](ChannelSet& c) { c.log[1].DirName = "DB_LOG/"; },
         {"2 folder error: no '/': one folder below the log root"}},
        {"folder dot",
         [](ChannelSet& c) { c.log[1].DirName = "."; },
         {"2 folder error: \".\" and \"..\" name no folder of its own"}},
        {"folder dot dot",
         [](ChannelSet& c) { c.log[1].DirName = ".."; },
         {"2 folder error: \".\" and \"..\" name no folder of its own"}},
        {"folder longer than the file system takes",
         [&](ChannelSet& c) { c.log[1].DirName = long_name; },
         {"2 folder error: too long: 256 bytes, the file system takes 255"}},
        {"folder as long as the file system takes",
         [&](ChannelSet& c) { c.log[1].DirName = long_name.substr(1); },
         {},
         {"DirName__=" + long_name.substr(1) + "\r\n"}},
        {"folder with an equals sign",
         [](ChannelSet& c) { c.log[1].DirName = "a=b"; },
         {"2 folder error: no '=': the settings file ends the value there"}},
        {"folder with a tab",
         [](ChannelSet& c) { c.log[1].DirName = "a\tb"; },
         {"2 folder error: no control characters"}},
        {"folder with inner blanks and dots",
         [](ChannelSet& c) { c.log[1].DirName = " my .db "; },
         {},
         {"DirName__=my .db\r\n"}},
        // Counts.
        {"count 0", [](ChannelSet& c) { c.log_max = 0; }, {"- count error: 1 to 20 channels"}},
        {"count 21", [](ChannelSet& c) { c.log_max = 21; }, {"- count error: 1 to 20 channels"}},
        {"count lowered: the channels beyond keep their values",
         [](ChannelSet& c) {
             // With the count at 2, the prefix typed into channel 3 is neither checked nor saved:
             // the expected text still holds NE from the loaded settings.
             c.log_max = 2;
             c.log[2].Prefix = "MA";  // not in use, so no duplicate
         },
         {},
         {"LogMax___=2\r\n", "[LOG_03]\r\nCaption__=Net\r\nDirName__=NET_LOG\r\nPrefix___=NE\r\n"}},
        {"count raised onto a stored channel",
         [](ChannelSet& c) { c.log_max = 4; },
         {},
         {"LogMax___=4\r\n", "[LOG_04]\r\nCaption__=Old\r\nDirName__=OLD_LOG\r\nPrefix___=OL\r\n"}},
        {"count raised onto an empty channel",
         [](ChannelSet& c) { c.log_max = 5; },
         {"5 caption note: no caption: the tab shows no text",
          "5 folder error: a folder name is needed", "5 prefix error: two characters are needed"}},
        {"count 20, every channel filled",
         [](ChannelSet& c) {
             c.log_max = 20;
             // Starts at index 3 and so replaces the stored fourth channel too. The letter runs
             // from 'a' + 3 = 'd' to 'a' + 19 = 't', which keeps the prefixes distinct and makes
             // the last one Xt.
             for (int i = 3; i < 20; ++i) {
                 c.log[static_cast<size_t>(i)] = {"C" + std::to_string(i), "F" + std::to_string(i),
                                                  "X" + std::string(1, char('a' + i)), 0};
             }
         },
         {},
         {"LogMax___=20\r\n",
          "[LOG_20]\r\nCaption__=C19\r\nDirName__=F19\r\nPrefix___=Xt\r\n"
          "KeepDays_=0"}},
        // Blanks and captions.
        {"caption of blanks is an empty caption",
         [](ChannelSet& c) { c.log[1].Caption = "   "; },
         {"2 caption note: no caption: the tab shows no text"},
         {"[LOG_02]\r\nCaption__=\r\nDirName__=DB_LOG\r\n"}},
        {"caption with blanks around",
         [](ChannelSet& c) { c.log[0].Caption = "  Main app\t"; },
         {},
         {"Caption__=Main app\r\n"}},
        {"caption twice, case ignored",
         [](ChannelSet& c) { c.log[2].Caption = "MAIN"; },
         {"1 caption note: also the caption of channel 3",
          "3 caption note: also the caption of channel 1"},
         {"Caption__=MAIN\r\n"}},
        {"caption with quotes",
         [](ChannelSet& c) { c.log[0].Caption = "\"Main\""; },
         {"1 caption error: no '\"': the settings file does not keep it"}},
        {"caption with an equals sign",
         [](ChannelSet& c) { c.log[0].Caption = "a=b"; },
         {"1 caption error: no '=': the settings file ends the value there"}},
        {"caption with a line break",
         [](ChannelSet& c) { c.log[0].Caption = "a\nb"; },
         {"1 caption error: no control characters"}},
        // Days to keep.
        {"days 0 and 180",
         [](ChannelSet& c) {
             // The two ends of the allowed range.
             c.log[0].KeepDays = 0;
             c.log[1].KeepDays = 180;
         },
         {},
         {"Prefix___=MA\r\nKeepDays_=0\r\n", "Prefix___=DB\r\nKeepDays_=180\r\n"}},
        {"days 181 and -1",
         [](ChannelSet& c) {
             // One step outside the range at either end.
             c.log[0].KeepDays = 181;
             c.log[1].KeepDays = -1;
         },
         {"1 days error: 0 to 180 days", "2 days error: 0 to 180 days"}},
    };
    const CSetting loaded = Loaded();
    for (const Case& c : cases) {
        // A fresh copy for each row, so that no row sees the changes of another.
        ChannelSet typed = ChannelsOf(loaded);
        c.type(typed);
        const std::vector<ChannelProblem> problems = monitor::CheckChannels(typed, kRoot, 255);
        // The whole list is compared: a missing, extra or misplaced problem fails the row.
        EXPECT_EQ(Describe(problems), c.problems) << c.name;
        // With an error nothing would be saved, so there is no text to look at. A row that lists
        // lines all the same would never have them checked, and the expectation below catches
        // that.
        if (monitor::HasErrors(problems)) {
            EXPECT_TRUE(c.written.empty()) << c.name << ": the case expects a text written";
            continue;
        }
        // The loaded channels stand in for those of the file, which supply the channels beyond the
        // typed count.
        const ChannelSet saved = monitor::ChannelsToSave(typed, ChannelsOf(loaded));
        const std::string text = FormatSettings(WithChannels(loaded, saved));
        for (const std::string& line : c.written) {
            // A plain search for a piece of text. Rows that join several lines with "\r\n" also
            // check that the lines follow one another in the right section.
            EXPECT_NE(text.find(line), std::string::npos) << c.name << ": " << line;
        }
        std::vector<SettingsChange> changes;
        const CSetting read = ReadBack(text, changes);
        // The message is built only when the expectation fails, that is when `changes` has an
        // element, so the index 0 is valid there.
        EXPECT_TRUE(changes.empty()) << c.name << ": " << DescribeSettingsChange(changes[0]);
        // Stronger than the check on `changes`: the text must come out the same byte for byte.
        EXPECT_EQ(FormatSettings(read), text) << c.name << ": the start-up rewrite keeps it";
        EXPECT_EQ(read.Editor, loaded.Editor) << c.name;
    }
}

// Whatever the rules accept, the reader reads back as saved: each character that the reader
// treats specially, and a few that it does not, at the start, inside and at the end of each
// text field.
TEST(ChannelsFormTest, NothingTheRulesAcceptIsChangedByTheReader) {
    const Strings characters = {" ", "\t", "\"", "=",  ";",  "[",    "]",    ",",  "/",   "\\",
                                "$", "#",  "é",  "\r", "\n", "\x01", "\x7f", "==", "[x]", "\"\""};
    const CSetting loaded = Loaded();
    // Counts the values that got past the rules, since a loop that skipped all of them would pass
    // without testing anything.
    int accepted = 0;
    for (const std::string& ch : characters) {
        for (int field = 0; field < 3; ++field) {
            // A prefix needs exactly two characters, so the tried one gets a single neighbour,
            // before or after it. Captions and folders take it in the middle as well. Longer
            // entries such as "[x]" make a prefix of four characters, which is refused.
            const Strings values = field == 2 ? Strings{ch + "P", "P" + ch}
                                              : Strings{ch + "Ab", "A" + ch + "b", "Ab" + ch};
            for (const std::string& value : values) {
                ChannelSet typed = ChannelsOf(loaded);
                // A reference into `typed`, so the assignment below changes the channel itself.
                std::string& target = field == 0   ? typed.log[1].Caption
                                      : field == 1 ? typed.log[1].DirName
                                                   : typed.log[1].Prefix;
                target = value;
                // Refused values are skipped, as the rules promise nothing about them. Notes and
                // questions do not skip a value.
                if (monitor::HasErrors(monitor::CheckChannels(typed, kRoot))) continue;
                ++accepted;
                const ChannelSet saved = monitor::ChannelsToSave(typed, ChannelsOf(loaded));
                const std::string text = FormatSettings(WithChannels(loaded, saved));
                std::vector<SettingsChange> changes;
                const CSetting read = ReadBack(text, changes);
                // Compared with `saved`, not `typed`: a blank at either end is trimmed on saving,
                // so " Ab" is expected back as "Ab".
                EXPECT_TRUE(ChannelsOf(read) == saved) << field << " [" << value << "]";
                EXPECT_TRUE(changes.empty()) << field << " [" << value << "]";
            }
        }
    }
    EXPECT_GT(accepted, 0) << "some of these characters are fine in a caption";
}

TEST(ChannelsFormTest, SharedFoldersAreNamedInTheQuestion) {
    ChannelSet typed = ChannelsOf(Loaded());
    // Takes in the three channels set below, which are stored at indexes 3 to 5 and named 4 to 6
    // in the question.
    typed.log_max = 6;
    typed.log[3] = {"A", "MAIN_LOG", "AA", 30};
    typed.log[4] = {"B", "B_LOG", "BB", 30};
    // The leading blank is trimmed before the comparison, so this channel shares the folder of
    // channel 5.
    typed.log[5] = {"C", " B_LOG", "CC", 30};
    EXPECT_EQ(monitor::SharedFoldersQuestion(typed),
              "Channels 1 and 4 write into the same folder \"MAIN_LOG\".\n"
              "Channels 5 and 6 write into the same folder \"B_LOG\".\n"
              "The log files of those channels then lie side by side, and each channel's days to "
              "keep apply to all of them.\nSave the channels with shared folders?");
    EXPECT_TRUE(monitor::HasShared(monitor::CheckChannels(typed, kRoot)));
    // Channels 4 to 6 fall out of use, and the three that remain have different folders.
    typed.log_max = 3;
    EXPECT_EQ(monitor::SharedFoldersQuestion(typed), "")
        << "channels beyond the count share nothing";
    EXPECT_FALSE(monitor::HasShared(monitor::CheckChannels(typed, kRoot)));
}

// The length rules: the folder name against what the file system takes, the whole path of a
// channel's log files against the system's limit.
TEST(ChannelsFormTest, FolderNameLengthFollowsTheFileSystemOfTheLogRoot) {
    TempDir dir;
    const size_t here = monitor::FolderNameMax(dir.Path());
    // 14 is the smallest NAME_MAX that POSIX allows, so this holds on any file system the test
    // runs on.
    EXPECT_GE(here, 14u);
    // None of the three parts exists, so the search climbs back to the temporary folder and must
    // get the same answer.
    EXPECT_EQ(monitor::FolderNameMax(dir / "not/made/yet"), here) << "asked where it exists";
    // An empty root is taken as the current folder.
    EXPECT_EQ(monitor::FolderNameMax(""), monitor::FolderNameMax("."));

    ChannelSet typed = ChannelsOf(Loaded());
    typed.log[1].DirName = "abcdefghij";
    // The limit itself is allowed: ten bytes fit into 10 and are refused at 9. MAIN_LOG and
    // NET_LOG, with 8 and 7 bytes, fit both times, so channel 2 is the one reported.
    EXPECT_TRUE(monitor::CheckChannels(typed, kRoot, 10).empty());
    EXPECT_EQ(Describe(monitor::CheckChannels(typed, kRoot, 9)),
              Strings{"2 folder error: too long: 10 bytes, the file system takes 9"});

    // root "/" + folder + "/" + "DB" + "20261214-001.log" = 4095 bytes: the longest path.
    const std::string root = "/" + std::string(4095 - 1 - 10 - 1 - 2 - 16 - 1, 'r');
    // The root has 4065 bytes, 4066 with its separator; adding 10 + 1 + 2 + 16 gives 4095, which
    // is below kPathMax.
    EXPECT_TRUE(monitor::CheckChannels(typed, root, 255).empty());
    // One more byte makes 4096 and is refused. The folder names of channels 1 and 3 are two and
    // three bytes shorter, so their paths still fit.
    EXPECT_EQ(Describe(monitor::CheckChannels(typed, root + "r", 255)),
              Strings{"2 folder error: too long: the paths of its files would exceed 4095 bytes"});
}

}  // namespace
