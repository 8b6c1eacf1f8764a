#pragma once
// One listed library entry, owned by the library manager (QML never owns it), and the
// check of a new entry name.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>

class cLibraryEntry : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(LibraryEntry)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(bool isUserEntry READ isUserEntry CONSTANT)
  Q_PROPERTY(QString libraryType READ libraryType CONSTANT)
  Q_PROPERTY(int libraryTypeInt READ libraryTypeInt CONSTANT)
  Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)

 public:
  cLibraryEntry(const QString& name, bool isUserEntry, int type);

  QString name() const { return mName; }
  bool isUserEntry() const { return mIsUserEntry; }
  QString libraryType() const;
  int libraryTypeInt() const { return mType; }
  bool selected() const { return mSelected; }
  void setSelected(bool selected);

 signals:
  void selectedChanged();

 private:
  const QString mName;
  const bool mIsUserEntry;
  const int mType;
  bool mSelected = false;
};

namespace nLibraryNames {
// "Name already in use" when names holds it exactly, "Invalid file name" for a control
// character or one of / \ < > : " | ? *, one blank for an empty or blank name, else empty.
QString NewNameValid(const QString& name, const QStringList& names);
// A name an entry file may carry: NewNameValid without the list gives empty.
bool IsEntryName(const QString& name);
}  // namespace nLibraryNames
