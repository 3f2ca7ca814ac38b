#include "utility/window/colour_scheme_watcher.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QWidget>
#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/qt_app_environment.h"
#include "tests/support/window_test_util.h"

namespace {

using UtilsLib::ColourScheme;
using UtilsLib::PortalScheme;

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtAppEnvironment("utility_window_tests"));

constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettings[] = "org.freedesktop.portal.Settings";
constexpr char kAppearance[] = "org.freedesktop.appearance";

// A settings portal on a private session bus: a real dbus-daemon of this test, and the portal's
// service name owned by a connection of its own that answers Read (and ReadOne where the portal
// is new enough) with `scheme`, and sends SettingChanged on request.
class PortalBus {
public:
    PortalBus()
        : m_daemon(testsupport::ChildOptions([] {
              testsupport::ChildOptions options(
                  {"dbus-daemon", "--session", "--nofork", "--print-address=1"});
              options.out = testsupport::Redirect::Pipe();
              return options;
          }())) {
        m_address = QString::fromStdString(m_daemon.ReadLine()).trimmed();
    }
    ~PortalBus() {
        for (const QString& name : m_names) QDBusConnection::disconnectFromBus(name);
    }

    bool Started() const { return !m_address.isEmpty(); }
    // A new connection to the bus named `name`.
    QDBusConnection Connect(const QString& name) {
        m_names.push_back(name);
        return QDBusConnection::connectToBus(m_address, name);
    }
    // Puts a portal on the bus that answers `scheme`; `read_one`: it knows ReadOne.
    bool StartPortal(uint scheme, bool read_one) {
        m_portal = std::make_unique<Portal>(scheme, read_one);
        QDBusConnection bus = Connect("portal");
        return bus.registerService("org.freedesktop.portal.Desktop") &&
               bus.registerVirtualObject(kPortalPath, m_portal.get());
    }
    // The portal's SettingChanged signal for `name_space` and `key`.
    void Change(const QString& name_space, const QString& key, const QVariant& value) {
        QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, kSettings, "SettingChanged");
        signal << name_space << key << QVariant::fromValue(QDBusVariant(value));
        QDBusConnection(QStringLiteral("portal")).send(signal);
    }

private:
    class Portal : public QDBusVirtualObject {
    public:
        Portal(uint scheme, bool read_one) : m_scheme(scheme), m_read_one(read_one) {}
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage& message,
                           const QDBusConnection& connection) override {
            const QVariantList args = message.arguments();
            const bool known = args.size() == 2 && args[0].toString() == kAppearance &&
                               args[1].toString() == "color-scheme";
            QDBusMessage reply;
            if (message.member() == "ReadOne" && !m_read_one) {
                reply = message.createErrorReply("org.freedesktop.DBus.Error.UnknownMethod",
                                                 "no ReadOne before version 2");
            } else if (message.member() == "ReadOne" && known) {
                reply = message.createReply(QVariant::fromValue(QDBusVariant(m_scheme)));
            } else if (message.member() == "Read" && known) {
                // Read wraps the value in a variant of its own.
                const QVariant inner = QVariant::fromValue(QDBusVariant(m_scheme));
                reply = message.createReply(QVariant::fromValue(QDBusVariant(inner)));
            } else if (message.member() == "ReadOne" || message.member() == "Read") {
                reply = message.createErrorReply("org.freedesktop.portal.Error.NotFound",
                                                 "no such setting");
            } else {
                reply = message.createErrorReply("org.freedesktop.DBus.Error.UnknownMethod",
                                                 "unknown method");
            }
            return connection.send(reply);
        }

    private:
        uint m_scheme;
        bool m_read_one;
    };

    testsupport::ChildProcess m_daemon;
    QString m_address;
    QStringList m_names;
    std::unique_ptr<Portal> m_portal;
};

bool WaitForScheme(const ColourSchemeWatcher& watcher, ColourScheme scheme) {
    return testsupport::WaitFor([&] { return watcher.Scheme() == scheme; }, 5000);
}

// The portal's answer at start, over a real bus, from a new portal (ReadOne) and an old one
// (Read only, the value wrapped twice), and then its changes live.
TEST(ColourSchemeWatcherTest, FollowsThePortalOverTheSessionBus) {
    testsupport::ScopedAppPalette light(testsupport::LightPalette());
    for (const bool read_one : {true, false}) {
        SCOPED_TRACE(read_one ? "ReadOne" : "Read");
        PortalBus bus;
        ASSERT_TRUE(bus.Started());
        ASSERT_TRUE(bus.StartPortal(/*dark*/ 1, read_one));
        QWidget window;
        ColourSchemeWatcher watcher(&window, bus.Connect("app"));
        int signalled = 0;
        QObject::connect(&watcher, &ColourSchemeWatcher::schemeChanged, [&] { ++signalled; });
        ASSERT_TRUE(WaitForScheme(watcher, ColourScheme::kDark));
        EXPECT_EQ(watcher.Portal(), PortalScheme::kDark);
        EXPECT_EQ(signalled, 1);

        bus.Change(kAppearance, "color-scheme", 2u);
        ASSERT_TRUE(WaitForScheme(watcher, ColourScheme::kLight));
        // Other settings change nothing; "no preference" leaves it to the light palette.
        bus.Change(kAppearance, "accent-color", 1u);
        bus.Change("org.example.other", "color-scheme", 1u);
        bus.Change(kAppearance, "color-scheme", 0u);
        ASSERT_TRUE(testsupport::WaitFor(
            [&] { return watcher.Portal() == PortalScheme::kNoPreference; }, 5000));
        EXPECT_EQ(watcher.Scheme(), ColourScheme::kLight);
        bus.Change(kAppearance, "color-scheme", 1u);
        ASSERT_TRUE(WaitForScheme(watcher, ColourScheme::kDark));
        EXPECT_EQ(signalled, 3);
    }
}

// A bus without a portal, and no bus at all: the palette decides, and its changes are followed.
TEST(ColourSchemeWatcherTest, WithoutAPortalThePaletteDecides) {
    PortalBus bus;
    ASSERT_TRUE(bus.Started());
    for (const bool on_bus : {true, false}) {
        SCOPED_TRACE(on_bus ? "bus without portal" : "no bus");
        testsupport::ScopedAppPalette light(testsupport::LightPalette());
        QWidget window;
        ColourSchemeWatcher watcher(&window,
                                    on_bus ? bus.Connect("bare") : QDBusConnection(QString()));
        EXPECT_EQ(watcher.Scheme(), ColourScheme::kLight);
        {
            testsupport::ScopedAppPalette dark(testsupport::DarkPalette());
            EXPECT_EQ(watcher.Scheme(), ColourScheme::kDark);
        }
        EXPECT_EQ(watcher.Scheme(), ColourScheme::kLight);
        // The failed question has had time to come back: still the palette's choice.
        QApplication::processEvents();
        testsupport::WaitFor([] { return false; }, 300);
        EXPECT_EQ(watcher.Portal(), PortalScheme::kNone);
    }
}

}  // namespace
