#pragma once

// A real syslog collector (rsyslogd, unpacked from its Debian packages into the build folder)
// run privately by a test or benchmark: its own configuration, pid file, work folder and
// ports, listening for UDP, TCP (octet counting) and RELP on 127.0.0.1 at once. Every message
// it receives becomes one line of its output file, with the fields it parsed:
//   VERSION|PRI|MSGID|TIMESTAMP|HOSTNAME|APP-NAME|PROCID|SD|RAWMSG as a JSON string
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

struct CollectedMessage {
    std::string version, pri, msgid, timestamp, hostname, app_name, procid, sd;
    std::string raw;  // the message as received, decoded from JSON
};

class TestCollector {
public:
    // Where the build unpacked the collector.
    static std::string Root() { return COLLECTOR_ROOT "/root"; }
    static bool Available() { return ::access((Root() + "/usr/sbin/rsyslogd").c_str(), X_OK) == 0; }

    // `direct`: the collector writes each message before it acknowledges it (RELP), so a
    // collector killed mid-stream loses nothing it acknowledged; otherwise its default
    // in-memory queue (faster).
    explicit TestCollector(bool direct = true) : m_direct(direct) {
        m_udp = testsupport::FreePort(SOCK_DGRAM);
        m_tcp = testsupport::FreePort(SOCK_STREAM);
        m_relp = testsupport::FreePort(SOCK_STREAM);
    }
    ~TestCollector() { Stop(); }
    TestCollector(const TestCollector&) = delete;
    TestCollector& operator=(const TestCollector&) = delete;

    // Adds `text` to the end of the collector's configuration (before Start), for example an
    // action that forwards what it receives.
    void AddConfig(const std::string& text) { m_extra_config += text; }

    int UdpPort() const { return m_udp; }
    int TcpPort() const { return m_tcp; }
    int RelpPort() const { return m_relp; }
    std::string OutputPath() const { return m_dir / "out.txt"; }
    std::string Folder() const { return m_dir.Path(); }

    // Starts the collector (again, on the same ports) and waits until it listens. False when
    // it could not be started within 10 s.
    bool Start() {
        if (m_child) return true;
        WriteConfig();
        const std::string lib = Root() + "/usr/lib/x86_64-linux-gnu";
        ChildOptions options({Root() + "/usr/sbin/rsyslogd", "-n", "-f", m_dir / "rsyslog.conf",
                              "-i", m_dir / "rsyslog.pid", "-M", lib + "/rsyslog"},
                             EnvironmentWith({{"LD_LIBRARY_PATH", lib}}));
        options.out = options.err = Redirect::File(m_dir / "rsyslog.stdout", /*append=*/true);
        m_child = std::make_unique<ChildProcess>(std::move(options));
        if (!m_child->Started()) {
            m_child.reset();
            return false;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            if (Accepts(m_tcp) && Accepts(m_relp)) return true;
            if (m_child->Wait(std::chrono::milliseconds(0)) >= 0) {
                m_child.reset();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Ends the collector with SIGTERM (it writes what it holds) or SIGKILL (it does not), also
    // when it is frozen.
    void Stop(int signal_number = SIGTERM) {
        if (!m_child) return;
        m_child->Signal(signal_number);
        m_child->Signal(SIGCONT);
        m_child->Wait(std::chrono::hours(1));
        m_child.reset();
        std::error_code ec;
        std::filesystem::remove(m_dir / "rsyslog.pid", ec);
    }
    void Kill() { Stop(SIGKILL); }
    // Freezes the running collector (SIGSTOP): its sockets stay open and nothing is read or
    // acknowledged any more, until Thaw (SIGCONT) or Stop.
    void Freeze() {
        if (m_child) m_child->Signal(SIGSTOP);
    }
    void Thaw() {
        if (m_child) m_child->Signal(SIGCONT);
    }

    // Every message written so far, in the collector's order.
    std::vector<CollectedMessage> Messages() const {
        std::vector<CollectedMessage> messages;
        std::ifstream in(OutputPath(), std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            CollectedMessage m;
            std::string* fields[] = {&m.version,  &m.pri,      &m.msgid,  &m.timestamp,
                                     &m.hostname, &m.app_name, &m.procid, &m.sd};
            size_t at = 0;
            for (std::string* field : fields) {
                const size_t bar = line.find('|', at);
                if (bar == std::string::npos) break;
                *field = line.substr(at, bar - at);
                at = bar + 1;
            }
            m.raw = DecodeJson(line.substr(std::min(at, line.size())));
            messages.push_back(std::move(m));
        }
        return messages;
    }

    // Waits until at least `count` messages were written or `timeout` passed; returns them.
    std::vector<CollectedMessage> WaitFor(
        size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        const auto until = std::chrono::steady_clock::now() + timeout;
        std::vector<CollectedMessage> messages = Messages();
        while (messages.size() < count && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            messages = Messages();
        }
        return messages;
    }

private:
    static bool Accepts(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(fd);
        return ok;
    }

    void WriteConfig() const {
        std::ostringstream c;
        c << "global(workDirectory=\"" << m_dir.Path() << "\" maxMessageSize=\"256k\"\n"
          << "       parser.escapeControlCharactersOnReceive=\"off\")\n";
        if (m_direct) c << "main_queue(queue.type=\"Direct\")\n";
        c << "module(load=\"imudp\")\nmodule(load=\"imtcp\")\nmodule(load=\"imrelp\")\n"
          << "input(type=\"imudp\" address=\"127.0.0.1\" port=\"" << m_udp
          << "\" rcvbufSize=\"16m\")\n"
          << "input(type=\"imtcp\" address=\"127.0.0.1\" port=\"" << m_tcp << "\")\n"
          << "input(type=\"imrelp\" address=\"127.0.0.1\" port=\"" << m_relp
          << "\" maxDataSize=\"256k\")\n"
          << "template(name=\"fields\" type=\"string\" string=\"%protocol-version%|%pri%|"
             "%msgid%|%timereported:::date-rfc3339%|%hostname%|%app-name%|%procid%|"
             "%structured-data%|%rawmsg:::json%\\n\")\n"
          << "action(type=\"omfile\" file=\"" << OutputPath() << "\" template=\"fields\")\n"
          << m_extra_config;
        std::ofstream(m_dir / "rsyslog.conf") << c.str();
    }

    static std::string DecodeJson(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\\' || i + 1 >= text.size()) {
                out += text[i];
                continue;
            }
            const char c = text[++i];
            switch (c) {
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u':
                    if (i + 4 < text.size()) {
                        out += static_cast<char>(
                            std::strtol(text.substr(i + 1, 4).c_str(), nullptr, 16));
                        i += 4;
                    }
                    break;
                default:
                    out += c;
                    break;
            }
        }
        return out;
    }

    TempDir m_dir;
    bool m_direct;
    std::string m_extra_config;
    int m_udp = 0;
    int m_tcp = 0;
    int m_relp = 0;
    std::unique_ptr<ChildProcess> m_child;
};

}  // namespace testsupport
