/*
 * Keeps recent file names in m_names and moves them to and from the settings and the menu. Add
 * brings a name into one absolute form first, because the list compares names character by
 * character. ReadList and WriteList use the same group and entryName(), so what one writes the
 * other finds again.
 */
#include "app/qt/recent_file_list.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

// Two names are the same file when their cleaned absolute paths are equal.
QString normalised(const QString& path)
{
    // Works on the name alone: "/a/b/../c.txt" gives "/a/c.txt", and a symbolic link stays
    // distinct from its target.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

CRecentFileList::CRecentFileList(const QString& section, const QString& entryFormat, int nSize,
                                 int nMaxDispLen)
    : m_section(section), m_entryFormat(entryFormat), m_nSize(nSize), m_nMaxDispLen(nMaxDispLen),
      m_names(nSize, [](const std::u16string& a, const std::u16string& b) { return a == b; })
{}

void CRecentFileList::Add(const QString& pathName)
{
    m_names.add(normalised(pathName).toStdU16String());
}

void CRecentFileList::Remove(int index)
{
    m_names.remove(index);
}

QString CRecentFileList::AbbreviateName(const QString& path, int nMax)
{
    return QString::fromStdU16String(kelm::shell::abbreviateName(path.toStdU16String(), nMax));
}

QString CRecentFileList::GetMenuText(int index, const QString& currentDir) const
{
    const QString path = (*this)[index];
    const QFileInfo info(path);
    QString display;
    // Both folders are normalised, so "/data/" and "/data" count as the same one.
    if (normalised(info.path()) == normalised(currentDir))
        display = AbbreviateName(info.fileName(), m_nMaxDispLen);
    else
        display = QDir::toNativeSeparators(AbbreviateName(path, m_nMaxDispLen));
    return QString::fromStdU16String(kelm::shell::recentMenuText(index, display.toStdU16String()));
}

QString CRecentFileList::entryName(int index) const
{
    return QString::fromStdU16String(kelm::shell::recentEntryName(m_entryFormat.toStdU16String(), index));
}

void CRecentFileList::ReadList(QSettings& settings)
{
    std::vector<std::u16string> stored;
    settings.beginGroup(m_section);
    // A missing entry is read as an empty string, so load() gets one string for each of the
    // m_nSize places.
    for (int i = 0; i < m_nSize; ++i)
        stored.push_back(settings.value(entryName(i)).toString().toStdU16String());
    settings.endGroup();
    m_names.load(stored);
}

void CRecentFileList::WriteList(QSettings& settings) const
{
    // Entries taken off the list must not come back at the next start.
    settings.remove(m_section);
    // The group is opened after the removal because QSettings takes keys relative to the open
    // group.
    settings.beginGroup(m_section);
    for (int i = 0; i < count(); ++i)
        settings.setValue(entryName(i), (*this)[i]);
    settings.endGroup();
}
