/*
 * Keeps a bounded list of file paths, newest first, and turns its entries into menu texts. Paths
 * are made absolute and cleaned on the way in, so duplicates are found by plain string comparison.
 * ReadList and WriteList carry the list to and from one settings group, whose numbered keys start
 * at 1 and follow the list's order.
 */
#include "recent_file_list.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

// Two names are the same file when their cleaned absolute paths are equal.
QString normalised(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The root of an absolute path: "/", or "C:/" on Windows.
int rootLength(const QString& path)
{
    if (path.size() >= 3 && path.at(1) == u':' && path.at(2) == u'/')
        return 3;
    return path.startsWith(u'/') ? 1 : 0;
}

} // namespace

CRecentFileList::CRecentFileList(const QString& section, const QString& entryFormat, int nSize,
                                 int nMaxDispLen)
    : m_section(section), m_entryFormat(entryFormat), m_nSize(nSize), m_nMaxDispLen(nMaxDispLen)
{}

void CRecentFileList::Add(const QString& pathName)
{
    const QString name = normalised(pathName);
    // Adding a listed file again moves it to the front instead of listing it twice.
    m_names.removeAll(name);
    m_names.prepend(name);
    while (m_names.size() > m_nSize)
        m_names.removeLast();
}

void CRecentFileList::Remove(int index)
{
    if (index >= 0 && index < m_names.size())
        m_names.removeAt(index);
}

QString CRecentFileList::AbbreviateName(const QString& path, int nMax)
{
    if (path.size() <= nMax)
        return path;
    const QString fileName = path.mid(path.lastIndexOf(u'/') + 1);
    const int root = rootLength(path);
    const QString ellipsis = QStringLiteral("...");
    // Drop leading folders one at a time until the rest fits behind "root...".
    for (int slash = path.indexOf(u'/', root); slash >= 0; slash = path.indexOf(u'/', slash + 1)) {
        const QString candidate = path.left(root) + ellipsis + path.mid(slash);
        if (candidate.size() <= nMax)
            return candidate;
    }
    // Not even the last folder fitted: the bare name is returned uncut, so it can be longer than
    // nMax.
    return fileName;
}

QString CRecentFileList::GetMenuText(int index, const QString& currentDir) const
{
    // The index counts from 0 and must be in range; unlike Remove, nothing checks it here.
    const QString& path = m_names.at(index);
    const QFileInfo info(path);
    QString display;
    if (normalised(info.path()) == normalised(currentDir))
        display = info.fileName();
    else
        display = QDir::toNativeSeparators(AbbreviateName(path, m_nMaxDispLen));
    // Doubled after shortening, so a literal ampersand is not taken as a mnemonic and does not
    // count towards the length limit.
    display.replace(u'&', QStringLiteral("&&"));
    return QStringLiteral("&%1 %2").arg(index + 1).arg(display);
}

void CRecentFileList::ReadList(QSettings& settings)
{
    m_names.clear();
    settings.beginGroup(m_section);
    for (int i = 1; i <= m_nSize; ++i) {
        const QString name =
            settings.value(QString(m_entryFormat).replace(QStringLiteral("%d"), QString::number(i)))
                .toString();
        // Empty or missing entries are skipped, so gaps in the numbering close up.
        if (!name.isEmpty() && !m_names.contains(name))
            m_names.append(name);
    }
    settings.endGroup();
}

void CRecentFileList::WriteList(QSettings& settings) const
{
    // Entries taken off the list must not come back at the next start.
    settings.remove(m_section);
    settings.beginGroup(m_section);
    for (int i = 0; i < m_names.size(); ++i)
        settings.setValue(QString(m_entryFormat).replace(QStringLiteral("%d"), QString::number(i + 1)),
                          m_names.at(i));
    settings.endGroup();
}
