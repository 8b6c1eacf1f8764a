/*
 * Builds input files and upload messages for the playback tests, and turns the payloads that come
 * back into plain structs. The WAV builder writes little-endian sizes, while the message helpers
 * write big-endian words and keep to a limit of 40000 bytes a message. The decoders read fields
 * strictly in sequence, so their order of reads is the message layout itself. The last helper
 * stands in for the system's disk report, which lets a test choose the free space.
 */
#pragma once
// Track files, WAV headers and the decoding of "Playback Manager" payloads for the
// playback tests.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <string>
#include <vector>

#include "MessageReaderWriter.h"
#include "Support/Bytes.h"
#include "Support/RecordingObject.h"

// A WAV file of seconds of 16-bit stereo at rate, with an extra chunk before "fmt ".
inline QByteArray WavBytes(int seconds, ULONG rate = 48000) {
  // Appends the lowest size bytes of value, least significant first, as RIFF files need.
  auto le = [](QByteArray& out, ULONG value, int size) {
    for (int i = 0; i < size; ++i) out.append(char(UBYTE(value >> (8 * i))));
  };
  const ULONG byteRate = rate * 4;
  const ULONG dataSize = byteRate * ULONG(seconds);
  QByteArray out("RIFF");
  // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 12 for the padded LIST chunk, 24 for
  // "fmt " and 8 for the data header. Three seconds at 48000 give 576000 data bytes and a size of
  // 576048.
  le(out, 4 + 12 + 24 + 8 + dataSize, 4);
  out += "WAVE";
  out += "LIST";
  // The chunk size says 3 although 4 bytes follow; a reader must skip the pad byte or it misses
  // "fmt ".
  le(out, 3, 4);
  out += QByteArray("abc\0", 4);  // odd size, padded
  out += "fmt ";
  le(out, 16, 4);
  le(out, 1, 2);
  le(out, 2, 2);
  le(out, rate, 4);
  le(out, byteRate, 4);
  le(out, 4, 2);
  le(out, 16, 2);
  out += "data";
  le(out, dataSize, 4);
  out += QByteArray(int(dataSize), '\0');
  return out;
}

inline QString TrackFileName(int number, const QString& name) {
  // Number 12 and "Intro.wav" give "00012 - Intro.wav". The name goes in last, so a percent sign
  // in it is not taken as a place marker.
  return QStringLiteral("%1 - %2").arg(number, 5, 10, QLatin1Char('0')).arg(name);
}

// One file of a transfer as a single header message (files up to 40000 bytes).
inline tBytes SingleMessageTransfer(const std::string& name, const QByteArray& content) {
  // Counts two words, the 4-byte size, the name and its terminator: "Intro.wav" gives 8 + 9 + 1 =
  // 18.
  const UWORD headerLength = UWORD(8 + name.size() + 1);
  tBytes out = Concat({Word(headerLength), Word(1), BigEndian(ULONG(content.size()), 4), Terminated(name)});
  out.insert(out.end(), content.begin(), content.end());
  return out;
}
// The header of a transfer of size bytes sent in several messages, with its first bytes.
inline tBytes TransferHeader(const std::string& name, ULONG size) {
  const ULONG headerLength = ULONG(8 + name.size() + 1);
  // Rounds up over header and file together. For "Intro.wav" of 64056 bytes, 18 + 64056 needs 2
  // messages, and the first carries 40000 - 18 = 39982 file bytes.
  const ULONG messages = ULONG((headerLength + size + 39999) / 40000);
  const ULONG first = std::min<ULONG>(size, 40000 - headerLength);
  tBytes out = Concat({Word(UWORD(headerLength)), Word(UWORD(messages)), BigEndian(size, 4), Terminated(name)});
  // The file bytes are filler; a test that compares the stored file has to put the real ones in.
  out.insert(out.end(), first, 0x5A);
  return out;
}

// The fields stand in the order in which DecodeChannelState reads them.
struct sChannelStateMessage {
  UWORD mTrack = 0;
  UBYTE mChannel = 0;
  UBYTE mState = 0;
  QString mName;
  UWORD mStartTrack = 0;
  UBYTE mMode = 0;
  ULONG mElapsed = 0;
  ULONG mDuration = 0;
  bool mSplitMonoSupported = false;
  bool mSplitMono = false;
};

// The decoders look at the payload alone, so the other message fields can stay zero.
inline cVIDurMessage PayloadMessage(const tBytes& payload) {
  return MakeMessage(0, 0, 0, 0, payload);
}

inline sChannelStateMessage DecodeChannelState(const tBytes& payload) {
  // A named local, so that the message lives as long as the reader that works on it.
  const cVIDurMessage message = PayloadMessage(payload);
  sMessageReader reader(message);
  sChannelStateMessage s;
  s.mTrack = reader.ReadUWORD();
  s.mChannel = reader.ReadUBYTE();
  s.mState = reader.ReadUBYTE();
  s.mName = reader.ReadQString();
  s.mStartTrack = reader.ReadUWORD();
  s.mMode = reader.ReadUBYTE();
  s.mElapsed = reader.ReadULONG();
  s.mDuration = reader.ReadULONG();
  s.mSplitMonoSupported = reader.ReadBool();
  s.mSplitMono = reader.ReadBool();
  return s;
}

struct sTrackListEntry {
  UWORD mNumber;
  QString mName;
  QString mType;
  ULONG mDuration, mSampleRate, mSize;
};
inline std::vector<sTrackListEntry> DecodeTrackList(const tBytes& payload) {
  const cVIDurMessage message = PayloadMessage(payload);
  sMessageReader reader(message);
  std::vector<sTrackListEntry> out;
  // The entry count comes first, and the entries follow without separators.
  const UWORD count = reader.ReadUWORD();
  for (UWORD i = 0; i < count; ++i) {
    sTrackListEntry e;
    e.mNumber = reader.ReadUWORD();
    e.mName = reader.ReadQString();
    e.mType = reader.ReadQString();
    e.mDuration = reader.ReadULONG();
    e.mSampleRate = reader.ReadULONG();
    e.mSize = reader.ReadULONG();
    out.push_back(e);
  }
  return out;
}

inline SLONG SLongAt(const tBytes& bytes, size_t offset) {
  // Big-endian. The shifts are done unsigned and converted last, and at() throws if fewer than
  // four bytes are left.
  return SLONG((ULONG(bytes.at(offset)) << 24) | (ULONG(bytes.at(offset + 1)) << 16) |
               (ULONG(bytes.at(offset + 2)) << 8) | ULONG(bytes.at(offset + 3)));
}

// A "df" that prints freeKB, in folder bin; the shell finds it first.
inline bool WriteFakeDf(const QString& bin, qint64 freeKB) {
  QDir().mkpath(bin);
  QFile file(bin + "/df");
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // The free space stands in the fourth column, "Available"; the other figures are fixed.
  file.write(QStringLiteral("#!/bin/sh\necho 'Filesystem 1K-blocks Used Available Use% Mounted on'\n"
                            "echo \"/dev/sim 9999999 1 %1 1% /\"\n")
                 .arg(freeKB)
                 .toLatin1());
  file.close();
  // Without the execute permission the shell would pass over this file and go on to the real
  // command.
  return file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}
