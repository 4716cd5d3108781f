#include "desktop/core/Sound.h"

#include "platform/Process.h"

#include <QApplication>
#include <QStandardPaths>

namespace kestovan {

void Sound::Play() const
{
    // The sound servers' players first, then the plain ALSA one.
    static const char* const players[] = {"pw-play", "paplay", "aplay"};
    for (const char* name : players) {
        const QString player = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (player.isEmpty())
            continue;
        if (platform::process::startDetached({player, {m_path}}) > 0)
            return;
    }
    QApplication::beep();
}

} // namespace kestovan
