#include "desktop/convert/UuidProgress.h"

#include <QMutexLocker>

namespace kestovan {

void UuidProgress::setModuleName(const QString& name)
{
    const QMutexLocker lock(&m_mutex);
    m_moduleName = name;
}

QString UuidProgress::moduleName() const
{
    const QMutexLocker lock(&m_mutex);
    return m_moduleName;
}

} // namespace kestovan
