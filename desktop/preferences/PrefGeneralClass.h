// The model of the general page: the server's name, base port, data folder
// and start flags, which its configuration file holds. It compares the page
// with the values it read instead of tracking changes, writes the file and
// then hands the saved settings to the owner of the server entry.
#pragma once

#include "desktop/preferences/GeneralSettings.h"

#include <QString>
#include <functional>

namespace kestovan {

class GeneralPage
{
public:
    struct Form
    {
        QString id;
        QString name;
        QString port;
        bool autostart = false;
        bool dbrestart = false;
        QString dataFolder; // as the label shows it

        bool operator==(const Form&) const = default;
    };

    virtual ~GeneralPage() = default;
    virtual Form read() const = 0;
    virtual void fill(const Form& form) = 0;
    virtual void enableButtons(bool on) = 0;
};

class PrefGeneralClass
{
public:
    // The lowest and highest base port that a changed port may take.
    static constexpr qint64 LowestPort = 10000;
    static constexpr qint64 HighestPort = 44000;

    // Called after a save with the settings now in the file.
    using Applied = std::function<void(const GeneralSettings&)>;
    // Why the server cannot take this base port at the moment of asking
    // (its processes run on the old ports, or another server's lie near);
    // empty when it can.
    using PortRefusal = std::function<QString(qint64 basePort)>;

    // `dataFolder` is the folder the server uses now, as a native path (empty
    // when it has none); `configurationFile` the file its settings were read
    // from (empty or missing: nothing is written). A base port that
    // `refusal` gives a reason against is not taken: running processes keep
    // the old ports, and the next start would look for them on the new ones.
    PrefGeneralClass(const GeneralSettings& settings, const QString& dataFolder,
                     const QString& configurationFile, GeneralPage& page, Applied applied = {},
                     PortRefusal refusal = {});

    const QString ServerID;

    bool AnyChanges() const;
    void EnableButtons();
    void Reset();
    // Checks, writes the file and updates the server. False, after a message,
    // when the page cannot be saved; the page then keeps its input and
    // nothing has changed.
    bool Save();

    // Takes a folder that the administrator chose as the new data folder, or
    // refuses it with a message; true when it was taken.
    bool TakeDataFolder(const QString& chosen);

    const GeneralSettings& settings() const { return m_settings; }
    const QString& NewDataPath() const { return m_newDataPath; }

private:
    GeneralPage::Form stored() const;

    GeneralSettings m_settings;
    QString m_newDataPath; // shell form; empty while no choice is pending
    QString m_oldDataPathString;
    QString m_configurationFile;
    GeneralPage& m_page;
    Applied m_applied;
    PortRefusal m_portRefusal;
};

} // namespace kestovan
