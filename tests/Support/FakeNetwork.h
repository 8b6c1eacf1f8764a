/*
 * Answers connection lookups from in-memory tables and appends the messages and datagrams sent
 * through it to two lists. The constructor installs the object as the network front end and the
 * destructor sets that to null instead of restoring an earlier one, so two instances should not
 * overlap.
 */
#pragma once
// Connection table stand-in: which ids exist, which speak V2, which hosts resolve; what
// the router hands it is recorded.
#include <QMutex>
#include <QMutexLocker>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "NetworkFront.h"
#include "Support/RecordingObject.h"

class cFakeNetwork : public cNetworkFrontend {
public:
  cFakeNetwork() { SetNetworkFrontend(this); }
  ~cFakeNetwork() override { SetNetworkFrontend(nullptr); }

  bool DoesNetworkConnectionExist(const char* host) override { return mHosts.count(host) > 0; }
  bool DoesNetworkConnectionExist(UWORD id) override {
    // Counts lookups by id; the overload that takes a host leaves the counter alone.
    ++mExistQueries;
    return mConnections.count(id) > 0;
  }
  UWORD NetworkFindConnection(const char* host) override {
    auto it = mHosts.find(host);
    return it == mHosts.end() ? INVALID_CONNECTION_ID : it->second;
  }
  std::string NetworkGetHostNameFromConnId(UWORD id) override {
    // mHosts is keyed by host, so this scans it; when two hosts share an id, the first in string
    // order wins.
    for (auto& h : mHosts)
      if (h.second == id) return h.first;
    return std::string();
  }
  UWORD NetworkGetNumberOfConnections() override { return UWORD(mConnections.size()); }
  void SendNetworkMessage(const cVIDurMessage& message) override {
    // Guards the two record lists, not the lookup tables, which are best filled before other
    // threads start asking.
    QMutexLocker locker(&mMutex);
    mSent.push_back(sRecordedMessage::From(message));
  }
  void SendNetworkDatagramMessage(const cVIDurMessage& message) override {
    QMutexLocker locker(&mMutex);
    mDatagrams.push_back(sRecordedMessage::From(message));
  }
  bool NetworkIsConnectionVIDurV2(UWORD id) override { return mV2.count(id) > 0; }

  void AddConnection(UWORD id, bool v2, const std::string& host = std::string()) {
    mConnections.insert(id);
    if (v2) mV2.insert(id);
    if (!host.empty()) mHosts[host] = id;
  }

  std::set<UWORD> mConnections;
  std::set<UWORD> mV2;
  std::map<std::string, UWORD> mHosts;
  int mExistQueries = 0;
  QMutex mMutex;
  std::vector<sRecordedMessage> mSent;
  std::vector<sRecordedMessage> mDatagrams;
};
