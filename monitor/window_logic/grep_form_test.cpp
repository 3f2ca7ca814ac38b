/*
 * Tests the dialog's decisions in three groups: completion by tables of typed text and selection,
 * sessions against real history and condition files, and the action chosen for each result code.
 * The session tests give every test its own application-data folder, so what one test saves does
 * not reach the next. They check the files as well as the object, often by opening a second
 * session on what the first one wrote.
 */
#include "monitor/window_logic/grep_form.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;
using Strings = std::vector<std::string>;

TEST(CompletionTest, OnlyAKeyTypedIntoAnEmptyFieldCompletes) {
    EXPECT_TRUE(monitor::MayCompleteAfterKey(false, ""));
    EXPECT_FALSE(monitor::MayCompleteAfterKey(false, "E"));
    EXPECT_FALSE(monitor::MayCompleteAfterKey(true, ""));
    EXPECT_FALSE(monitor::MayCompleteAfterKey(true, "Error"));
}

TEST(CompletionTest, CompletesToTheFirstItemThatBeginsWithTheText) {
    // Both "Error" and "exit" begin with an e, so the list order decides between them, and
    // "Zürich" has a character of two bytes in UTF-8.
    const Strings history = {"Error", "exit", "Zürich", "warn"};
    struct Case {
        const char* typed;
        // The end of the selection is what counts: at the end of the typed text it lets the
        // completion select the rest, before it the selection is left alone.
        int start, end;  // selection before
        const char* text;
        int item, sel_start, sel_end;
    } const cases[] = {
        {"e", 1, 1, "Error", 0, 1, 5},  // first in list order, case ignored
        {"E", 1, 1, "Error", 0, 1, 5},  {"ex", 2, 2, "exit", 1, 2, 4},
        {"z", 1, 1, "Zürich", 2, 1, 6},  // positions count characters, not bytes
        {"q", 1, 1, "q", -1, 1, 1},      // no item: the text stays, the caret after it
        {"e", 0, 0, "Error", 0, 0, 0},   // the caret before the end: the selection stays
        {"", 0, 0, "", -1, 0, 0},
    };
    for (const Case& c : cases) {
        const monitor::CompletedText out =
            monitor::CompleteFromItems(history, c.typed, c.start, c.end);
        EXPECT_EQ(out.text, c.text) << c.typed;
        EXPECT_EQ(out.item, c.item) << c.typed;
        EXPECT_EQ(out.selection_start, c.sel_start) << c.typed;
        EXPECT_EQ(out.selection_end, c.sel_end) << c.typed;
    }
}

// Each test keeps the grep files in its own application-data folder.
class GrepSessionTest : public ::testing::Test {
protected:
    // Runs before the test body, as it must: the session's constructor already reads the files
    // from this folder.
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1); }

    static std::string Read(const std::string& path) { return TempDir::Read(path); }

    // A member, so the folder lasts as long as the test that uses it.
    TempDir m_config;
};

TEST_F(GrepSessionTest, HistoryMovesToTheFrontAndClearHistoryFollowsIt) {
    {
        // The inner scope ends this session before the next one opens, so the later history can
        // only come from the file.
        monitor::GrepSession session;
        EXPECT_TRUE(session.History().empty());
        EXPECT_FALSE(session.ClearHistoryEnabled()) << "an empty history";
        EXPECT_FALSE(session.PrepareFind("", false, false));
        EXPECT_FALSE(session.ClearHistoryEnabled()) << "an empty text changes nothing";
        EXPECT_TRUE(session.PrepareFind("Error", false, false));
        EXPECT_TRUE(session.PrepareFind("exit", false, false));
        // Case makes a different entry, while a repeated text moves to the front: [Error], [exit,
        // Error], [error, exit, Error], and the last call gives [Error, error, exit].
        EXPECT_TRUE(session.PrepareFind("error", false, false));
        EXPECT_TRUE(session.PrepareFind("Error", false, false));
        EXPECT_EQ(session.History(), (Strings{"Error", "error", "exit"}));
        EXPECT_TRUE(session.ClearHistoryEnabled());
        EXPECT_EQ(Read(CGrep::GetHistoryPath()), "Error\r\nerror\r\nexit\r\n")
            << "the file and the list agree";
    }
    monitor::GrepSession reopened;
    EXPECT_EQ(reopened.History(), (Strings{"Error", "error", "exit"}));
    EXPECT_TRUE(reopened.ClearHistoryEnabled());
    reopened.ClearHistory();
    EXPECT_TRUE(reopened.History().empty());
    EXPECT_FALSE(reopened.ClearHistoryEnabled());
    EXPECT_FALSE(std::filesystem::exists(CGrep::GetHistoryPath()));
    // A Find after clearing must enable the button again and create the file anew.
    EXPECT_TRUE(reopened.PrepareFind("again", false, false));
    EXPECT_TRUE(reopened.ClearHistoryEnabled());
    EXPECT_EQ(Read(CGrep::GetHistoryPath()), "again\r\n");
}

// The condition file is written when an option changed, or once when a rewrite is pending;
// a second Find with the same options leaves it alone.
TEST_F(GrepSessionTest, ConditionsAreWrittenOnlyWhenChangedOrPending) {
    // Asked for inside the test, after SetUp has set the folder.
    const std::string path = CGrep::GetConditionPath();
    monitor::GrepSession session;
    EXPECT_FALSE(session.WholeWord());
    EXPECT_FALSE(session.MatchCase());
    // Both options start as false, so passing false twice is no change.
    session.PrepareFind("a", false, false);
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing changed";
    session.PrepareFind("a", false, true);
    // The lines are whole word, match case and the pending rewrite, in that order.
    EXPECT_EQ(Read(path), "0\r\n1\r\n0\r\n");
    // With the file removed, its mere existence shows whether the next Find wrote it.
    std::filesystem::remove(path);
    session.PrepareFind("a", false, true);
    EXPECT_FALSE(std::filesystem::exists(path)) << "the same options again";
    session.PrepareFind("a", true, true);
    EXPECT_EQ(Read(path), "1\r\n1\r\n0\r\n");

    // A condition file with rewrite pending is rewritten at the next Find, once.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "1\r\n0\r\n1\r\n";
    // A new session is needed, because the conditions are read when a session is created.
    monitor::GrepSession pending;
    EXPECT_TRUE(pending.WholeWord());
    EXPECT_FALSE(pending.MatchCase());
    // The options equal the loaded ones, so only the pending flag can cause this write; the third
    // line changes from 1 to 0.
    pending.PrepareFind("a", true, false);
    EXPECT_EQ(Read(path), "1\r\n0\r\n0\r\n");
    std::filesystem::remove(path);
    // The flag was used up by the Find before, so the same call now writes nothing.
    pending.PrepareFind("a", true, false);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Only a written result opens: in the editor when it is found (by its absolute path, the
// result's path as one argument), else through the desktop.
TEST(GrepResultTest, OnlyAWrittenResultOpensInTheEditorFound) {
    using Kind = monitor::GrepResultAction::Kind;
    testsupport::TempDir dir;
    // The blank in the folder name would show up as an extra argument if the editor's path were
    // split.
    const std::string editor = dir.Write("my editor/edit", "#!/bin/sh\n");
    std::filesystem::permissions(editor, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    struct Case {
        int result;
        std::string editor;
        Kind kind;
    };
    // The failing results come with a usable editor, which shows that the result code is judged
    // before the editor.
    const Case cases[] = {
        {0, editor, Kind::kOpenInEditor},
        {0, dir / "missing", Kind::kOpenOnDesktop},
        {0, "", Kind::kOpenOnDesktop},
        {kGrepNotFound, editor, Kind::kNotFound},
        {-2, editor, Kind::kNotFound},
        {-7, editor, Kind::kNotFound},
        {kGrepCancelled, editor, Kind::kNothing},
    };
    for (const Case& c : cases) {
        const monitor::GrepResultAction action = monitor::GrepResultCommand(c.result, c.editor);
        EXPECT_EQ(action.kind, c.kind) << c.result << " " << c.editor;
        // Only the two opening kinds carry a path; for the others it must stay empty.
        const bool opens = c.kind == Kind::kOpenInEditor || c.kind == Kind::kOpenOnDesktop;
        EXPECT_EQ(action.path, opens ? CGrep::GetResultPath() : "") << c.result;
        const Strings expected_editor =
            c.kind == Kind::kOpenInEditor ? Strings{editor, CGrep::GetResultPath()} : Strings{};
        EXPECT_EQ(action.editor, expected_editor) << c.result << " " << c.editor;
    }
    EXPECT_TRUE(monitor::IsGrepCancelled(kGrepCancelled));
    EXPECT_FALSE(monitor::IsGrepCancelled(kGrepNotFound));
}

}  // namespace
