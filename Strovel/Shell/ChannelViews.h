/*
 * Offers QML four lists of channel views, one for each pairing of window and channel kind, kept in
 * one array indexed by eList. The constructor creates the lists and nothing replaces them, so
 * their pointers can be constant properties while their contents change through the models. The
 * getters for single views return null and those for titles return empty lists.
 * FilteredChannelsChanged stands apart from the lists: it just emits the four signals.
 */
#pragma once
// The channel views of the main and secondary windows: the views of inputs and zones, the
// view shown in each window with the titles of its list, and the view being edited.
#include <QObject>
#include <QStringList>

#include "ChannelView.h"
#include "QQmlObjectListModel.h"

// CONSTANT properties have no change signal, so a QML binding does not re-read them. A getter
// whose result can change needs a NOTIFY signal instead.
class cChannelViews : public QObject {
  Q_OBJECT
  Q_PROPERTY(QQmlObjectListModel<cChannelView>* primaryWindowInputViews READ primaryWindowInputViews CONSTANT)
  Q_PROPERTY(QQmlObjectListModel<cChannelView>* primaryWindowZoneViews READ primaryWindowZoneViews CONSTANT)
  Q_PROPERTY(QQmlObjectListModel<cChannelView>* secondaryWindowInputViews READ secondaryWindowInputViews CONSTANT)
  Q_PROPERTY(QQmlObjectListModel<cChannelView>* secondaryWindowZoneViews READ secondaryWindowZoneViews CONSTANT)
  Q_PROPERTY(cChannelView* primaryWindowInputView READ primaryWindowInputView CONSTANT)
  Q_PROPERTY(cChannelView* primaryWindowZoneView READ primaryWindowZoneView CONSTANT)
  Q_PROPERTY(cChannelView* secondaryWindowInputView READ secondaryWindowInputView CONSTANT)
  Q_PROPERTY(cChannelView* secondaryWindowZoneView READ secondaryWindowZoneView CONSTANT)
  Q_PROPERTY(QStringList primaryWindowInputViewTitles READ primaryWindowInputViewTitles CONSTANT)
  Q_PROPERTY(QStringList primaryWindowZoneViewTitles READ primaryWindowZoneViewTitles CONSTANT)
  Q_PROPERTY(QStringList secondaryWindowInputViewTitles READ secondaryWindowInputViewTitles CONSTANT)
  Q_PROPERTY(QStringList secondaryWindowZoneViewTitles READ secondaryWindowZoneViewTitles CONSTANT)
  Q_PROPERTY(cChannelView* channelViewEditBackend READ channelViewEditBackend CONSTANT)

 public:
  // Indexes mViews. LISTS comes last, so it equals the number of lists, 4, and sizes the array; a
  // new list goes before it.
  enum eList { PRIMARY_INPUTS, PRIMARY_ZONES, SECONDARY_INPUTS, SECONDARY_ZONES, LISTS };

  explicit cChannelViews(QObject* parent);

  QQmlObjectListModel<cChannelView>* primaryWindowInputViews() const { return mViews[PRIMARY_INPUTS]; }
  QQmlObjectListModel<cChannelView>* primaryWindowZoneViews() const { return mViews[PRIMARY_ZONES]; }
  QQmlObjectListModel<cChannelView>* secondaryWindowInputViews() const { return mViews[SECONDARY_INPUTS]; }
  QQmlObjectListModel<cChannelView>* secondaryWindowZoneViews() const { return mViews[SECONDARY_ZONES]; }
  // The views shown and their titles come with channel-view editing.
  cChannelView* primaryWindowInputView() const { return nullptr; }
  // QML that binds to a view has to allow for null before it reads the name.
  cChannelView* primaryWindowZoneView() const { return nullptr; }
  cChannelView* secondaryWindowInputView() const { return nullptr; }
  cChannelView* secondaryWindowZoneView() const { return nullptr; }
  QStringList primaryWindowInputViewTitles() const { return QStringList(); }
  QStringList primaryWindowZoneViewTitles() const { return QStringList(); }
  QStringList secondaryWindowInputViewTitles() const { return QStringList(); }
  QStringList secondaryWindowZoneViewTitles() const { return QStringList(); }
  cChannelView* channelViewEditBackend() const { return nullptr; }

  // The units' channels changed: every window's filtered channels follow.
  void FilteredChannelsChanged();

 signals:
  // No property here uses these as its NOTIFY signal, so a listener connects to them directly and
  // fetches the channels itself.
  void primaryWindowFilteredInputChannelsChanged();
  void primaryWindowFilteredZoneChannelsChanged();
  void secondaryWindowFilteredInputChannelsChanged();
  void secondaryWindowFilteredZoneChannelsChanged();

 private:
  // Filled by the constructor, so the list getters do not return null. The lists are children of
  // this object and need no delete.
  QQmlObjectListModel<cChannelView>* mViews[LISTS];
};
