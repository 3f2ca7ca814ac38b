#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

#include "utility/colour_scheme.h"

class QDBusPendingCallWatcher;

// Follows the desktop's colour scheme for a window: the settings portal's "color-scheme"
// (org.freedesktop.appearance), read with an asynchronous call at start and followed through
// its SettingChanged signal; without a portal, or when it states no preference, the lightness
// of the application palette, followed through the application's palette changes (also while
// the window is hidden). The choice itself is UtilsLib::ChooseColourScheme. Window thread only.
class ColourSchemeWatcher : public QObject {
    Q_OBJECT
public:
    // Asks the portal on `bus` (the session bus unless a test hands in another); an unconnected
    // bus means no portal. Owned by `parent` (the main window).
    explicit ColourSchemeWatcher(QObject* parent, const QDBusConnection& bus = SessionBus());

    UtilsLib::ColourScheme Scheme() const { return m_scheme; }
    UtilsLib::PortalScheme Portal() const { return m_portal; }

    // The session bus, or an unconnected one where no session bus is announced (no address
    // and no socket in the runtime folder): connecting then would start one of its own.
    static QDBusConnection SessionBus();

public slots:
    // The portal's SettingChanged(namespace, key, value), as onPortalSignal hands it on; other
    // settings are ignored.
    void onSettingChanged(const QString& name_space, const QString& key, const QDBusVariant& value);

private slots:
    // The portal's SettingChanged signal as it arrives over the bus.
    void onPortalSignal(const QDBusMessage& message);

signals:
    // The scheme to show has changed to `scheme`.
    void schemeChanged(UtilsLib::ColourScheme scheme);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Asks the portal for the scheme: ReadOne, or Read on portals older than ReadOne.
    void Ask(const char* method);
    void OnAnswer(QDBusPendingCallWatcher* call, bool read_one);
    void SetPortal(UtilsLib::PortalScheme portal);
    // Chooses again from the portal's answer and the application palette.
    void Update();

    QDBusConnection m_bus;
    UtilsLib::PortalScheme m_portal = UtilsLib::PortalScheme::kNone;
    UtilsLib::ColourScheme m_scheme;
};
