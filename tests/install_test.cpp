// The installation: `cmake --install` into a temporary prefix and the Debian package unpacked
// with dpkg-deb, never into the system. The installed programs run from there: their options,
// the window module found in lib/logvane, the settings file placed by the folder's write access.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_peer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::TempDir;

constexpr fs::perms kAnyWrite =
    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

using testsupport::EnvChanges;

// One child process with its standard output and error in files of `dir`.
class Child : public testsupport::ChildProcess {
public:
    Child(const std::vector<std::string>& argv, const TempDir& dir, const EnvChanges& env = {})
        : ChildProcess(Options(argv, dir, env)),
          m_out(dir / "stdout.txt"),
          m_err(dir / "stderr.txt") {}

    // Exit status once it ended (within `limit`), -1 if it did not, 128 + signal when killed.
    int Wait(std::chrono::seconds limit = 120s) { return ChildProcess::Wait(limit); }
    std::string Out() const { return TempDir::Read(m_out); }
    std::string Err() const { return TempDir::Read(m_err); }

private:
    static testsupport::ChildOptions Options(const std::vector<std::string>& argv,
                                             const TempDir& dir, const EnvChanges& env) {
        testsupport::ChildOptions options(argv, testsupport::EnvironmentWith(env));
        options.out = testsupport::Redirect::File(dir / "stdout.txt");
        options.err = testsupport::Redirect::File(dir / "stderr.txt");
        return options;
    }

    std::string m_out;
    std::string m_err;
};

// Runs to the end; the exit status, with the outputs in `out` and `err`.
int RunToEnd(const std::vector<std::string>& argv, std::string* out = nullptr,
             std::string* err = nullptr, const EnvChanges& env = {}) {
    TempDir dir;
    Child child(argv, dir, env);
    const int status = child.Wait();
    if (out) *out = child.Out();
    if (err) *err = child.Err();
    return status;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

// Every file an installation holds, relative to its prefix.
std::vector<std::string> ExpectedFiles() {
    std::vector<std::string> files = {
        "bin/logvane",
        "bin/logbale",
        "bin/logvane-send",
        "share/man/man1/logvane.1.gz",
        "share/man/man1/logbale.1.gz",
        "share/man/man1/logvane-send.1.gz",
        std::string(USER_UNIT_DIR) + "/logvane.service",
    };
    for (const std::string& module : Split(INSTALLED_MODULES, ',')) {
        files.push_back("lib/logvane/" + module);
    }
    for (const char* id : {MONITOR_APP_ID, ARCHIVER_APP_ID}) {
        const std::string name = id;
        files.push_back("share/applications/" + name + ".desktop");
        files.push_back("share/metainfo/" + name + ".metainfo.xml");
        files.push_back("share/icons/hicolor/scalable/apps/" + name + ".svg");
        for (const char* size : {"48x48", "64x64", "256x256"}) {
            files.push_back("share/icons/hicolor/" + std::string(size) + "/apps/" + name + ".png");
        }
    }
    return files;
}

// The installation into `prefix`; "" when it worked, else what cmake said.
std::string Install(const std::string& prefix) {
    std::string out;
    std::string err;
    const int status =
        RunToEnd({CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", prefix}, &out, &err);
    return status == 0 ? "" : out + err;
}

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Install(m_prefix), ""); }

    std::string Bin(const std::string& program) const { return m_prefix + "/bin/" + program; }

    TempDir m_dir;
    const std::string m_prefix = m_dir / "prefix";
};

// Every expected file is installed; the entries and the unit name the installed programs; the
// desktop entries and metainfo files pass their validators.
TEST_F(InstallTest, InstallsEveryFile) {
    for (const std::string& file : ExpectedFiles()) {
        EXPECT_TRUE(fs::is_regular_file(m_prefix + "/" + file)) << file;
    }
    for (const char* program : {"logvane", "logbale", "logvane-send"}) {
        EXPECT_EQ(fs::status(Bin(program)).permissions() & fs::perms::others_exec,
                  fs::perms::others_exec)
            << program;
    }
    const std::string monitor_entry =
        TempDir::Read(m_prefix + "/share/applications/" MONITOR_APP_ID ".desktop");
    EXPECT_NE(monitor_entry.find("\nExec=" + Bin("logvane") + "\n"), std::string::npos)
        << monitor_entry;
    EXPECT_NE(monitor_entry.find("\nStartupNotify=false\n"), std::string::npos);
    EXPECT_NE(TempDir::Read(m_prefix + "/share/applications/" ARCHIVER_APP_ID ".desktop")
                  .find("\nExec=" + Bin("logbale") + "\n"),
              std::string::npos);
    const std::string unit = TempDir::Read(m_prefix + "/" USER_UNIT_DIR "/logvane.service");
    EXPECT_NE(unit.find("\nExecStart=" + Bin("logvane") + " --no-window\n"), std::string::npos)
        << unit;
    EXPECT_NE(unit.find("\nType=notify\n"), std::string::npos);

    for (const char* id : {MONITOR_APP_ID, ARCHIVER_APP_ID}) {
        std::string out;
        std::string err;
        const std::string entry = m_prefix + "/share/applications/" + id + ".desktop";
        EXPECT_EQ(RunToEnd({"desktop-file-validate", entry}, &out, &err), 0) << out << err;
        EXPECT_EQ(out + err, "") << entry;
        // AppStream's validator is optional on a build machine.
        if (::access("/usr/bin/appstreamcli", X_OK) == 0) {
            const std::string metainfo = m_prefix + "/share/metainfo/" + id + ".metainfo.xml";
            EXPECT_EQ(RunToEnd({"appstreamcli", "validate", "--no-net", metainfo}, &out, &err), 0)
                << out << err;
        }
    }
    std::string page;
    EXPECT_EQ(
        RunToEnd({"sh", "-c", "gzip -dc '" + m_prefix + "/share/man/man1/logvane.1.gz'"}, &page),
        0);
    EXPECT_EQ(page.rfind(".TH LOGVANE 1 ", 0), 0u) << page.substr(0, 80);
}

// The program of a desktop entry's Exec value, read as a launcher does: the string escapes of
// every value first, then the quoting of Exec (in double quotes a backslash takes the next
// character), "%%" for "%". nullopt when the value breaks the rules.
std::optional<std::string> DesktopExecProgram(const std::string& value) {
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            unescaped += value[i];
            continue;
        }
        if (++i == value.size()) return std::nullopt;
        const char c = value[i];
        unescaped += c == 's' ? ' ' : c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    std::string program;
    bool quoted = false;
    for (size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (quoted && c == '\\') {
            if (++i == unescaped.size()) return std::nullopt;
            program += unescaped[i];
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == '%') {
            if (++i == unescaped.size() || unescaped[i] != '%') return std::nullopt;
            program += '%';
        } else if (!quoted && c == ' ') {
            break;
        } else if (!quoted &&
                   std::string_view("\t\n'\\><~|&;$*?#()`").find(c) != std::string_view::npos) {
            return std::nullopt;  // reserved outside quotes
        } else {
            program += c;
        }
    }
    if (quoted) return std::nullopt;
    return program;
}

// The program and the rest of a unit's ExecStart value, read as systemd does for these: a
// first word in double quotes may hold blanks (a backslash takes the next character); "%%"
// is "%".
std::optional<std::pair<std::string, std::string>> UnitExecProgram(const std::string& value) {
    std::string program;
    size_t i = 0;
    const bool quoted = !value.empty() && value[0] == '"';
    for (i = quoted ? 1 : 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted && c == '"') {
            ++i;
            break;
        }
        if (!quoted && c == ' ') break;
        if (c == '\\' && quoted) {
            if (++i == value.size()) return std::nullopt;
            program += value[i];
        } else if (c == '%') {
            if (++i == value.size() || value[i] != '%') return std::nullopt;
            program += '%';
        } else {
            program += c;
        }
    }
    return std::make_pair(program, value.substr(i));
}

// The value of the first line that begins with `key` "=" in `text`; "" for none.
std::string KeyValue(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return "";
    const size_t begin = at + key.size() + 2;
    return text.substr(begin, text.find('\n', begin) - begin);
}

// Installed below a prefix with blanks and characters that the desktop entry's Exec and the
// unit's ExecStart reserve ("$", "%", parentheses), the entries and the unit still name the
// installed programs: quoted as each format requires, valid for their validators.
TEST(InstallPrefixTest, ReservedCharactersInThePrefixAreQuoted) {
    TempDir dir;
    const std::string prefix = dir / "my apps/$HOME 100% (x)";
    ASSERT_EQ(Install(prefix), "");
    const std::string bin = prefix + "/bin/";
    for (const auto& [id, program] :
         {std::pair{MONITOR_APP_ID, "logvane"}, std::pair{ARCHIVER_APP_ID, "logbale"}}) {
        SCOPED_TRACE(program);
        const std::string entry = prefix + "/share/applications/" + id + ".desktop";
        const std::string text = TempDir::Read(entry);
        EXPECT_EQ(DesktopExecProgram(KeyValue(text, "Exec")), bin + program) << text;
        EXPECT_EQ(KeyValue(text, "TryExec"), bin + program) << text;
        std::string out;
        EXPECT_EQ(RunToEnd({"desktop-file-validate", entry}, &out, &out), 0) << out;
        EXPECT_EQ(out, "");
    }
    const std::string unit = prefix + "/" USER_UNIT_DIR "/logvane.service";
    const auto exec = UnitExecProgram(KeyValue(TempDir::Read(unit), "ExecStart"));
    ASSERT_TRUE(exec.has_value());
    EXPECT_EQ(exec->first, bin + "logvane");
    EXPECT_EQ(exec->second, " --no-window");
    // systemd's own reading, where it is installed: the unit loads and its program exists.
    if (::access("/usr/bin/systemd-analyze", X_OK) == 0) {
        std::string out;
        EXPECT_EQ(RunToEnd({"systemd-analyze", "verify", "--man=no", unit}, &out, &out), 0) << out;
        EXPECT_EQ(out, "");
    }
}

// --help and --version print on standard output and exit 0; an unknown option prints the
// usage on standard error and exits 2 (logbale has no unknown options: its arguments are
// its job, see its own tests).
TEST_F(InstallTest, HelpVersionAndBadOptions) {
    const std::string version = PROJECT_VERSION ".0";
    for (const char* program : {"logvane", "logbale", "logvane-send"}) {
        SCOPED_TRACE(program);
        std::string out;
        std::string err;
        EXPECT_EQ(RunToEnd({Bin(program), "--help"}, &out, &err), 0);
        EXPECT_EQ(out.rfind("usage: " + std::string(program), 0), 0u) << out;
        EXPECT_EQ(err, "");
        EXPECT_EQ(RunToEnd({Bin(program), "--version"}, &out, &err), 0);
        EXPECT_EQ(out.substr(0, out.find('\n')), std::string(program) + " " + version);
        EXPECT_NE(out.find("Copyright"), std::string::npos) << out;
        EXPECT_EQ(err, "");
        if (std::string(program) != "logbale") {
            EXPECT_EQ(RunToEnd({Bin(program), "--bogus"}, &out, &err), 2);
            EXPECT_EQ(out, "");
            EXPECT_NE(err.find("usage: " + std::string(program)), std::string::npos) << err;
        }
    }
}

// The options that a program's --help lists: every word that begins with "-" or "--" and a
// letter, and the archiver's "/zip"-style switches, where a word may begin (after a blank,
// "[", "(", "|" or ",").
std::vector<std::string> HelpOptions(const std::string& help) {
    static const std::regex kOption(R"((?:^|[\s\[(|,])(--?[A-Za-z][A-Za-z0-9-]*|/[a-z]+)\b)");
    std::vector<std::string> options;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), kOption);
         it != std::sregex_iterator(); ++it) {
        const std::string option = (*it)[1];
        if (std::find(options.begin(), options.end(), option) == options.end()) {
            options.push_back(option);
        }
    }
    return options;
}

// A man page's text as a reader sees the words: font changes removed, "\-" as "-".
std::string ManPageWords(std::string page) {
    static const std::regex kFont(R"(\\f[BIRP])");
    page = std::regex_replace(page, kFont, "");
    for (size_t at; (at = page.find("\\-")) != std::string::npos;) page.replace(at, 2, "-");
    return page;
}

// Whether `option` stands in `text` as a whole word (not as the start of a longer option).
bool HasOption(const std::string& text, const std::string& option) {
    for (size_t at = text.find(option); at != std::string::npos; at = text.find(option, at + 1)) {
        const size_t end = at + option.size();
        const bool starts =
            at == 0 || std::string_view(" \n\t[(|,\"").find(text[at - 1]) != std::string_view::npos;
        const bool ends =
            end == text.size() ||
            !(std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-');
        if (starts && ends) return true;
    }
    return false;
}

// Every option that a program's --help lists has its place in the program's installed man page,
// and the page's title carries the version text that --version prints.
TEST_F(InstallTest, ManPagesHoldEveryHelpOptionAndTheVersion) {
    for (const char* program : {"logvane", "logbale", "logvane-send"}) {
        SCOPED_TRACE(program);
        std::string help;
        ASSERT_EQ(RunToEnd({Bin(program), "--help"}, &help), 0);
        const std::vector<std::string> options = HelpOptions(help);
        EXPECT_GE(options.size(), 3u) << help;
        std::string page;
        ASSERT_EQ(RunToEnd({"sh", "-c",
                            "gzip -dc '" + m_prefix + "/share/man/man1/" + program + ".1.gz'"},
                           &page),
                  0);
        const std::string words = ManPageWords(page);
        for (const std::string& option : options) {
            EXPECT_TRUE(HasOption(words, option))
                << option << " is missing from " << program << ".1";
        }
        std::string version;
        ASSERT_EQ(RunToEnd({Bin(program), "--version"}, &version), 0);
        version = version.substr(0, version.find('\n'));  // "<program> <version text>"
        const std::string title = words.substr(0, words.find('\n'));
        EXPECT_NE(title.find("\"" + version + "\""), std::string::npos) << title;
    }
    // The extraction itself, on lines of the kinds the programs print.
    EXPECT_EQ(
        HelpOptions("usage: p [--no-window] [--forward udp://|tcp://H:P]\n"
                    "  -a, --address ADDR  x (default 1.2); Ctrl-C or /zip\n"
                    "       p /del FILE, or ~/.config/Orvex\n"),
        (std::vector<std::string>{"--no-window", "--forward", "-a", "--address", "/zip", "/del"}));
    EXPECT_FALSE(HasOption("--forward-queue MIB", "--forward"));
    EXPECT_TRUE(HasOption("[--forward URL]", "--forward"));
}

// Installed under a prefix whose bin folder the user cannot write, the monitor loads its window
// module from <prefix>/lib/logvane (offscreen), takes its settings from the user's configuration
// folder (rewriting them there in canonical form, nothing beside itself), and stops in order.
TEST_F(InstallTest, MonitorFindsModuleAndSettingsOfInstallation) {
    TempDir home;
    testpeer::Peer free_port;
    const int port = free_port.Port();
    free_port.Close();
    const std::string ini = home.Write("config/Orvex/Logvane/logvane.ini",
                                       "[Setting]\r\nLogRoot__=" + home.Path() +
                                           "/Log\r\nUdpPort__=" + std::to_string(port) + "\r\n");
    fs::permissions(m_prefix + "/bin", kAnyWrite, fs::perm_options::remove);
    Child monitor({Bin("logvane")}, home,
                  {{"HOME", home.Path()},
                   {"XDG_CONFIG_HOME", home / "config"},
                   {"XDG_RUNTIME_DIR", home.Path()},
                   {"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(home / "Log/MAIN_LOG"); })) << monitor.Err();
    const std::string maps = TempDir::Read("/proc/" + std::to_string(monitor.Pid()) + "/maps");
    EXPECT_NE(maps.find(m_prefix + "/lib/logvane/liblogvane_window.so"), std::string::npos);
    monitor.Signal(SIGTERM);
    EXPECT_EQ(monitor.Wait(), 0) << monitor.Err();
    EXPECT_EQ(monitor.Err().find("cannot load the window"), std::string::npos) << monitor.Err();
    const std::string settings = TempDir::Read(ini);
    EXPECT_NE(settings.find("UdpPort__=" + std::to_string(port) + "\r\n"), std::string::npos);
    EXPECT_NE(settings.find("[LOG_20]\r\n"), std::string::npos) << settings;
    EXPECT_FALSE(fs::exists(Bin("logvane.ini")));
}

// The installed archiver, started without arguments (offscreen), opens its window from the
// module in <prefix>/lib/logvane.
TEST_F(InstallTest, ArchiverFindsWindowModuleInLib) {
    const std::vector<std::string> modules = Split(INSTALLED_MODULES, ',');
    if (std::find(modules.begin(), modules.end(), "liblogbale_window.so") == modules.end()) {
        GTEST_SKIP() << "this build has no archiver window";
    }
    TempDir home;
    Child archiver({Bin("logbale")}, home,
                   {{"HOME", home.Path()},
                    {"XDG_RUNTIME_DIR", home.Path()},
                    {"QT_QPA_PLATFORM", "offscreen"}});
    const std::string module = m_prefix + "/lib/logvane/liblogbale_window.so";
    EXPECT_TRUE(WaitFor([&] {
        return TempDir::Read("/proc/" + std::to_string(archiver.Pid()) + "/maps").find(module) !=
               std::string::npos;
    })) << archiver.Err();
    EXPECT_EQ(archiver.Err(), "");
}

// A new settings file goes beside the program when its folder is writable, else to the user's
// configuration folder ($XDG_CONFIG_HOME unset: ~/.config). The archiver's unattended run
// without /zip only loads, and so writes, its settings.
TEST_F(InstallTest, NewSettingsFollowTheFolderWriteAccess) {
    for (const bool writable : {false, true}) {
        SCOPED_TRACE(writable ? "writable" : "read-only");
        fs::permissions(m_prefix + "/bin", kAnyWrite, fs::perm_options::remove);
        if (writable)
            fs::permissions(m_prefix + "/bin", fs::perms::owner_write, fs::perm_options::add);
        TempDir home;
        const std::string config = home / ".config/Orvex/Logvane";
        std::string out;
        EXPECT_EQ(RunToEnd({Bin("logbale"), "/del"}, &out, &out,
                           {{"HOME", home.Path()}, {"XDG_CONFIG_HOME", std::nullopt}}),
                  1)
            << out;
        EXPECT_EQ(fs::exists(Bin("logbale.ini")), writable);
        EXPECT_EQ(fs::exists(config + "/logbale.ini"), !writable);
    }
}

// The Debian package, made with the build's CPack configuration in a temporary folder: it holds
// every installed file below /usr and nothing elsewhere, its dependencies were computed from the
// programs, and unpacked with dpkg-deb its programs run and name their place below /usr.
TEST(DebianPackageTest, HoldsTheInstallationBelowUsr) {
    TempDir dir;
    std::string out;
    std::string err;
    ASSERT_EQ(
        RunToEnd({CPACK_COMMAND, "--config", BUILD_DIR "/CPackConfig.cmake", "-B", dir / "out"},
                 &out, &err),
        0)
        << out << err;
    std::string deb;
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
        if (entry.path().extension() == ".deb") deb = entry.path().string();
    }
    ASSERT_NE(deb, "") << out;
    EXPECT_EQ(
        fs::path(deb).filename().string(), "logvane_" PROJECT_VERSION "_" + [] {
            std::string arch;
            RunToEnd({"dpkg", "--print-architecture"}, &arch);
            return arch.substr(0, arch.find('\n'));
        }() + ".deb");

    ASSERT_EQ(RunToEnd({"dpkg-deb", "-c", deb}, &out, &err), 0) << err;
    std::vector<std::string> paths;
    for (const std::string& line : Split(out, '\n')) {
        const std::string path = line.substr(line.rfind(' ') + 1);
        if (path.back() != '/') paths.push_back(path);
        EXPECT_TRUE(path == "./" || path.rfind("./usr/", 0) == 0) << line;
    }
    for (const std::string& file : ExpectedFiles()) {
        EXPECT_NE(std::find(paths.begin(), paths.end(), "./usr/" + file), paths.end()) << file;
    }
    EXPECT_EQ(paths.size(), ExpectedFiles().size()) << out;

    ASSERT_EQ(RunToEnd({"dpkg-deb", "-f", deb, "Version", "Depends"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("Version: " PROJECT_VERSION "\n"), std::string::npos) << out;
    for (const char* package : {"libc6", "libstdc++6", "zlib1g", "libqt6widgets6", "libqt6dbus6",
                                "qt6-wayland", "libqt6svg6"}) {
        EXPECT_NE(out.find(package), std::string::npos) << package << " in " << out;
    }
    // xdg-open is the default editor and the opener of folders and the settings file.
    ASSERT_EQ(RunToEnd({"dpkg-deb", "-f", deb, "Recommends"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("xdg-utils"), std::string::npos) << out;
    ASSERT_EQ(RunToEnd({"dpkg-deb", "-f", deb, "Description"}, &out, &err), 0) << err;
    EXPECT_EQ(out.find(';'), std::string::npos) << out;

    const std::string root = dir / "root";
    ASSERT_EQ(RunToEnd({"dpkg-deb", "-x", deb, root}, &out, &err), 0) << err;
    EXPECT_EQ(RunToEnd({root + "/usr/bin/logvane", "--version"}, &out), 0);
    EXPECT_EQ(out.rfind("logvane " PROJECT_VERSION ".0\n", 0), 0u) << out;
    EXPECT_NE(TempDir::Read(root + "/usr/share/applications/" MONITOR_APP_ID ".desktop")
                  .find("\nExec=/usr/bin/logvane\n"),
              std::string::npos);
    EXPECT_NE(TempDir::Read(root + "/usr/" USER_UNIT_DIR "/logvane.service")
                  .find("\nExecStart=/usr/bin/logvane --no-window\n"),
              std::string::npos);
}

}  // namespace
