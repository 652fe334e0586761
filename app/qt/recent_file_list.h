// The recent-file list: the files last opened or saved, newest first, kept in the
// settings and shown in the File menu.
#pragma once

#include "app/common/shell_rules.h"

#include <QString>
#include <QStringList>

class QSettings;

class CRecentFileList
{
public:
    // nSize entries under section/entry format ("File%d", numbered from 1);
    // display names shortened to nMaxDispLen characters.
    CRecentFileList(const QString& section, const QString& entryFormat, int nSize, int nMaxDispLen = 30);

    int GetSize() const { return m_nSize; }
    int count() const { return int(m_names.names().size()); }
    QString operator[](int index) const { return QString::fromStdU16String(m_names.names().at(index)); }

    // Puts the file (made absolute) on top; an entry for the same file moves up.
    void Add(const QString& pathName);
    void Remove(int index);

    // The menu text of an entry: "&1 name", the name shortened (also when it lies
    // in the current folder and is shown without its folders), "&" doubled.
    QString GetMenuText(int index, const QString& currentDir) const;

    void ReadList(QSettings& settings);
    void WriteList(QSettings& settings) const;

    // A path shortened to at most nMax characters by replacing leading folders
    // with "...": the root stays, then as many trailing folders as fit. When not
    // even the root, "..." and the file name fit, the file name alone, shortened in
    // its middle when it is too long itself.
    static QString AbbreviateName(const QString& path, int nMax);

private:
    QString entryName(int index) const;

    const QString m_section;
    const QString m_entryFormat;
    const int m_nSize;
    const int m_nMaxDispLen;
    kelm::shell::RecentNames m_names;
};
