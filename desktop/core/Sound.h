// A sound file that the application plays as a signal. It goes to the system's
// sound player where there is one; without one the system beep stands in.
#pragma once

#include <QString>

namespace kestovan {

class Sound
{
public:
    explicit Sound(QString path) : m_path(std::move(path)) {}

    const QString& path() const { return m_path; }
    // Starts playing and returns at once; the system beep when no player is found.
    void Play() const;

private:
    QString m_path;
};

} // namespace kestovan
