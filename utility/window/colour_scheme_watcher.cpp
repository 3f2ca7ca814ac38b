#include "utility/window/colour_scheme_watcher.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <optional>

namespace {

constexpr char kService[] = "org.freedesktop.portal.Desktop";
constexpr char kPath[] = "/org/freedesktop/portal/desktop";
constexpr char kInterface[] = "org.freedesktop.portal.Settings";
constexpr char kNamespace[] = "org.freedesktop.appearance";
constexpr char kKey[] = "color-scheme";
// A portal that has not answered by then is taken as none; the palette decides meanwhile.
constexpr int kAnswerTimeoutMs = 5000;

quint32 Rgb(const QColor& colour) { return colour.rgb() & 0xffffff; }

// The number inside a portal value. Read wraps the value in a variant of its own, ReadOne and
// SettingChanged do not: variants are unwrapped until the number.
std::optional<int64_t> NumberOf(QVariant value) {
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth) {
        value = value.value<QDBusVariant>().variant();
    }
    switch (value.metaType().id()) {
        case QMetaType::UInt:
        case QMetaType::Int:
        case QMetaType::UChar:
        case QMetaType::UShort:
        case QMetaType::Short:
        case QMetaType::ULongLong:
        case QMetaType::LongLong:
            return value.toLongLong();
        default:
            return std::nullopt;
    }
}

}  // namespace

QDBusConnection ColourSchemeWatcher::SessionBus() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
        (!runtime.isEmpty() &&
         QFileInfo::exists(QDir(QString::fromLocal8Bit(runtime)).filePath("bus")))) {
        return QDBusConnection::sessionBus();
    }
    return QDBusConnection(QString());
}

ColourSchemeWatcher::ColourSchemeWatcher(QObject* parent, const QDBusConnection& bus)
    : QObject(parent),
      m_bus(bus),
      m_scheme(UtilsLib::ChooseColourScheme(m_portal,
                                            Rgb(QGuiApplication::palette().window().color()))) {
    setObjectName("colourSchemeWatcher");
    // The application itself hears of every change of its palette, whether or not a window is
    // shown (a window hidden in the tray has none on screen to tell).
    QCoreApplication::instance()->installEventFilter(this);
    if (!m_bus.isConnected()) return;
    // From any sender, to a slot that takes the whole message: naming the portal's service
    // would ask the bus for its owner (a call that waits for the answer), and a slot with the
    // signal's own arguments is only connected once Qt D-Bus knows the type of a variant.
    m_bus.connect(QString(), kPath, kInterface, "SettingChanged", this,
                  SLOT(onPortalSignal(QDBusMessage)));
    Ask("ReadOne");
}

void ColourSchemeWatcher::Ask(const char* method) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    call << QString(kNamespace) << QString(kKey);
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kAnswerTimeoutMs), this);
    const bool read_one = qstrcmp(method, "ReadOne") == 0;
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, read_one](QDBusPendingCallWatcher* answered) { OnAnswer(answered, read_one); });
}

void ColourSchemeWatcher::OnAnswer(QDBusPendingCallWatcher* call, bool read_one) {
    call->deleteLater();
    const QDBusMessage reply = call->reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        // Portals before ReadOne know only Read; a portal that is not there, or that does not
        // know the setting, leaves the palette to decide.
        if (read_one && reply.errorName() == "org.freedesktop.DBus.Error.UnknownMethod") {
            Ask("Read");
        }
        return;
    }
    // A change signalled while the question was on its way is newer than this answer.
    if (m_portal == UtilsLib::PortalScheme::kNone) {
        SetPortal(UtilsLib::PortalSchemeFromValue(NumberOf(reply.arguments().front())));
    }
}

void ColourSchemeWatcher::onPortalSignal(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (args.size() != 3 || args[2].metaType() != QMetaType::fromType<QDBusVariant>()) return;
    onSettingChanged(args[0].toString(), args[1].toString(), args[2].value<QDBusVariant>());
}

void ColourSchemeWatcher::onSettingChanged(const QString& name_space, const QString& key,
                                           const QDBusVariant& value) {
    if (name_space != kNamespace || key != kKey) return;
    const std::optional<int64_t> number = NumberOf(value.variant());
    // A value that is not a number is no statement about the scheme.
    SetPortal(number ? UtilsLib::PortalSchemeFromValue(number)
                     : UtilsLib::PortalScheme::kNoPreference);
}

void ColourSchemeWatcher::SetPortal(UtilsLib::PortalScheme portal) {
    m_portal = portal;
    Update();
}

bool ColourSchemeWatcher::eventFilter(QObject* watched, QEvent* event) {
    // An application-wide filter sees every event: only the application's own palette change
    // counts.
    if (event->type() == QEvent::ApplicationPaletteChange &&
        watched == QCoreApplication::instance()) {
        Update();
    }
    return QObject::eventFilter(watched, event);
}

void ColourSchemeWatcher::Update() {
    const UtilsLib::ColourScheme scheme =
        UtilsLib::ChooseColourScheme(m_portal, Rgb(QGuiApplication::palette().window().color()));
    if (scheme == m_scheme) return;
    m_scheme = scheme;
    emit schemeChanged(scheme);
}
