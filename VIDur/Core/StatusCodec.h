#pragma once
// One codec for status blocks (scene get and set messages). An object declares its layout
// once as a function that takes the codec and its fields by reference; writing a status
// and reading one run the same function, so the two directions cannot drift apart.
//
//   void Layout(cStatusCodec& codec, sStatus& s) {
//     codec.Version(s.mVersion, {1, 2});
//     codec.SWord(s.mGain);
//     codec.Flag(s.mMute);
//     codec.Pad(2);
//   }
//
// Writing appends big-endian fields to a message. Reading takes them from a message into
// the caller's fields; a status whose version is not accepted, or that is shorter than
// its layout, is refused whole: Finish() is false (one trace line naming the object, the
// version and the length) and the caller applies nothing. Fields past the end read 0.
#include <functional>
#include <initializer_list>
#include <string>

#include "NetObject.h"
#include "VIDurMessage.h"
#include "VIDurTypes.h"

class cStatusCodec {
public:
  template <class tStatus>
  using tLayout = void (*)(cStatusCodec&, tStatus&);

  // Reads status from message through layout; false (traced once) when it is refused.
  template <class tStatus>
  static bool Read(const cVIDurMessage& message, const char* objectName, tLayout<tStatus> layout, tStatus& status) {
    cStatusCodec codec = Reader(message, objectName);
    layout(codec, status);
    return codec.Finish();
  }
  // Replaces the payload of message with status written through layout; reserve is a size
  // hint.
  template <class tStatus>
  static void Write(cVIDurMessage& message, tLayout<tStatus> layout, tStatus& status, VX_NET_DATA_SCALE reserve = 0) {
    cStatusCodec codec = Writer(message, reserve);
    layout(codec, status);
    codec.Finish();
  }
  // Answers request with M_REPLY_OK and status written through layout.
  template <class tStatus>
  static void Reply(const cNetObject& object, const cVIDurMessage& request, tLayout<tStatus> layout, tStatus& status,
                    VX_NET_DATA_SCALE reserve = 0) {
    cVIDurMessage reply;
    Write(reply, layout, status, reserve);
    object.ReplyMessage(request, reply, M_REPLY_OK);
  }

  // Replaces the payload of message with the status written; reserve is a size hint.
  static cStatusCodec Writer(cVIDurMessage& message, VX_NET_DATA_SCALE reserve = 0);
  // Reads message; objectName names the object in the refusal traces.
  static cStatusCodec Reader(const cVIDurMessage& message, const char* objectName);
  // The codec keeps a reference: never to a temporary.
  static cStatusCodec Reader(const cVIDurMessage&& message, const char* objectName) = delete;

  bool IsReading() const { return mReadFrom != nullptr; }
  bool IsWriting() const { return mWriteTo != nullptr; }

  // The version byte. Writing writes version; reading reads it into version and refuses
  // the status unless it is one of accepted. mismatchText replaces the standard trace; a
  // %u in it stands for the version read.
  bool Version(UBYTE& version, std::initializer_list<UBYTE> accepted, const char* mismatchText = nullptr);

  void Byte(UBYTE& value);
  void SignedByte(SBYTE& value);
  void Word(UWORD& value);
  void SWord(SWORD& value);
  void Long(ULONG& value);
  void SLong(SLONG& value);
  // One byte: 1 when set; read, anything but 0 is set.
  void Flag(bool& value);
  // count flags packed into (count + 7) / 8 bytes, the first flag in the top bit.
  void Bits(bool* flags, int count);
  // A text field of fieldLength bytes, NUL-padded; read, always NUL-terminated in text
  // (text holds fieldLength + 1 bytes).
  void Name(char* text, int fieldLength);
  // A text field that ends the status and that a sender may cut short: written as Name;
  // read, the bytes left up to fieldLength (at least one), always NUL-terminated in text.
  void TailName(char* text, int fieldLength);
  // A text that ends the status, written as its characters (at most maxLength) and a NUL;
  // read as TailName, so a longer text is cut to maxLength.
  void TailText(char* text, int maxLength);
  // A text ended by a NUL, anywhere in the status: written as its characters and a NUL;
  // read up to the first NUL, and the status is refused when the rest holds none.
  void Text(std::string& text);
  // Raw bytes as they are.
  void Raw(UBYTE* bytes, VX_NET_DATA_SCALE length);
  // Zero bytes written; skipped when read.
  void Pad(VX_NET_DATA_SCALE bytes);
  // A block whose type packs and reads itself (a type of a higher layer). Writing: room
  // zero bytes are added and write packs at the position and advances it (by at most
  // room); the status keeps the whole room, the unused part as zero bytes at its end. Reading: read takes the block at the
  // position and advances it; false refuses the status, reason naming the block.
  typedef std::function<void(cVIDurMessage&, int&)> tBlockWriter;
  typedef std::function<bool(const cVIDurMessage&, int&, const char**)> tBlockReader;
  void Block(VX_NET_DATA_SCALE room, const tBlockWriter& write, const tBlockReader& read, const char* blockName);

  // Bytes still to read (reading), or written so far (writing).
  VX_NET_DATA_SCALE Remaining() const;
  VX_NET_DATA_SCALE Position() const { return mPosition; }
  // Reading: true while the version was accepted and every field lay inside the payload.
  bool Ok() const { return !mRefused && !mShort; }
  // Reading: Ok(), or a trace line and false. Writing: sets the payload length, true.
  bool Finish();
  // Refuses the status for a reason of the object's own (traced once).
  void Refuse(const char* reason);

private:
  cStatusCodec(cVIDurMessage* writeTo, const cVIDurMessage* readFrom, const char* objectName);
  // Pointer to the next size bytes (nullptr when reading past the end) and advances.
  UBYTE* Take(VX_NET_DATA_SCALE size);

  cVIDurMessage* mWriteTo;
  const cVIDurMessage* mReadFrom;
  const char* mObjectName;
  VX_NET_DATA_SCALE mPosition;
  // Writing: room blocks reserved beyond what they packed; zero bytes at the end.
  VX_NET_DATA_SCALE mSlack;
  UBYTE mVersion;
  // A layout without a version byte is traced by its length alone.
  bool mHasVersion;
  bool mRefused;
  bool mShort;
};
