#pragma once
// Network objects whose parameters are declared in a table. The table maps method ranges
// to the object's own kinds; the base decodes a parameter message against it, checks the
// indices and the payload length once, hands the object the decoded change, informs the
// subscribers and answers syncs from one Get hook. MIDI, recall and other local callers
// go through the same validated setter (SetParameterValue) as a client message.
//
// Methods the table does not declare reach HandleMethod first and then cNetObject, so an
// object keeps its own method switch for everything else.
//
// Threads: as every network object, called on the syscall thread under the registry lock.
#include <cstddef>

#include "NetObject.h"

// What a parameter's payload holds.
enum eParameterDomain : UBYTE {
  PARAMETER_BOOL,   // one byte, anything but 0 is set
  PARAMETER_UBYTE,
  PARAMETER_UWORD,  // also gain, frequency, Q and time codes
  PARAMETER_SWORD,
  PARAMETER_ULONG,
  PARAMETER_TEXT,   // NUL-terminated
  PARAMETER_BYTES,  // a record of mPayload bytes
};

enum eParameterFlag : UBYTE {
  PARAMETER_SETTABLE = 1,    // a client may set it (else read-only: sync and get only)
  PARAMETER_RECALLABLE = 2,  // a scene recall may change it
  PARAMETER_NO_SYNC = 4,     // a link with sync sends no value for it
};

// Who asked for a change; an object may act differently on its own echo paths.
enum eParameterOrigin : UBYTE {
  PARAMETER_FROM_MESSAGE,  // a message from a client or a linked object
  PARAMETER_FROM_LOCAL,    // SetParameterValue from code in this program
  PARAMETER_FROM_MIDI,     // SetParameterValue on behalf of a MIDI peer
};

// How a client shows a parameter's value as text.
enum eParameterText : UBYTE {
  TEXT_NONE,          // a number, a switch or a choice
  TEXT_GAIN_DB,       // gain code: (code - 0x8000) / 256 dB, 0 off
  TEXT_FREQUENCY_HZ,  // frequency code: 4 x 2^(code / 4608) Hz
  TEXT_Q,             // Q x 256
  TEXT_TIME,          // time code
};

// One row: count methods from base. With a stride the method offset is split into a
// first index (offset / stride) and a second index (offset % stride). Indices are checked
// against the object's limits for the dimensions named (0: unchecked).
//
// What a client offers and shows of a value (the unit itself does not check it): the range
// from mMinimum to mMaximum (none when both are 0), the value mDefault, the text format.
struct sParameterRow {
  VX_NET_DATA_SCALE mBase;
  VX_NET_DATA_SCALE mCount;
  int mKind;                   // the object's own name for the row
  VX_NET_DATA_SCALE mStride;   // size of the second index, 0 when there is none
  UBYTE mFirstDimension;       // what the first index counts (0: unchecked)
  UBYTE mSecondDimension;      // what the second index counts (0: unchecked)
  VX_NET_DATA_SCALE mPayload;  // bytes a set must carry
  eParameterDomain mDomain;
  UBYTE mFlags;                // eParameterFlag
  SLONG mMinimum = 0;
  SLONG mMaximum = 0;
  SLONG mDefault = 0;
  UBYTE mText = TEXT_NONE;     // eParameterText

  bool HasRange() const { return mMinimum != 0 || mMaximum != 0; }
  // The method of entry (first, second).
  constexpr VX_NET_DATA_SCALE Method(int first, int second = 0) const {
    return mBase + VX_NET_DATA_SCALE(mStride ? first * int(mStride) + second : first);
  }
};

// A row of one method whose kind is the method itself.
constexpr sParameterRow ParameterRow(VX_NET_DATA_SCALE method, VX_NET_DATA_SCALE payload, eParameterDomain domain,
                                     UBYTE flags) {
  return sParameterRow{method, 1, int(method), 0, 0, 0, payload, domain, flags};
}

// A decoded parameter method.
struct sParameter {
  const sParameterRow* mRow;
  VX_NET_DATA_SCALE mMethod;
  int mFirst;
  int mSecond;

  int Kind() const { return mRow->mKind; }
  bool Is(eParameterFlag flag) const { return (mRow->mFlags & flag) != 0; }
};

// A table of rows, scanned in order. Rows may not overlap.
class cParameterTable {
public:
  template <size_t N>
  constexpr cParameterTable(const sParameterRow (&rows)[N]) : mRows(rows), mCount(N) {}
  cParameterTable(const sParameterRow* rows, size_t count) : mRows(rows), mCount(count) {}

  // False when method is in no row.
  bool Decode(VX_NET_DATA_SCALE method, sParameter& parameter) const;
  size_t Size() const { return mCount; }
  const sParameterRow& Row(size_t index) const { return mRows[index]; }

private:
  const sParameterRow* mRows;
  size_t mCount;
};

// Rows of a parameter table that depend on construction values (a band count): an object
// derives from it before its cParameterObject base, so the rows exist when the base takes
// the table.
template <size_t N>
struct tBuiltParameterRows {
  static constexpr size_t ROW_COUNT = N;
  sParameterRow mRows[N];
  cParameterTable RowTable() const { return cParameterTable(mRows, N); }
};

// The payload of a parameter message, read big-endian. The base has checked that it
// holds the row's mPayload bytes.
struct sParameterValue {
  const cVIDurMessage& mMessage;

  bool Flag() const { return mMessage.GetDataBufferUBYTE(0) != 0; }
  UBYTE Byte() const { return mMessage.GetDataBufferUBYTE(0); }
  UWORD Word() const { return mMessage.GetDataBufferUWORD(0); }
  SWORD SignedWord() const { return mMessage.GetDataBufferSWORD(0); }
  ULONG Long() const { return mMessage.GetDataBufferULONG(0); }
  const UBYTE* Bytes() const { return mMessage.GetDataBuffer(); }
  VX_NET_DATA_SCALE Length() const { return mMessage.GetLength(); }
};

// Sets the payload of a value reply (sync or get) in the form of the parameter's message.
namespace nParameterValue {
void SetUBYTE(cVIDurMessage& message, UBYTE value);
inline void SetFlag(cVIDurMessage& message, bool value) { SetUBYTE(message, value ? 1 : 0); }
void SetUWORD(cVIDurMessage& message, UWORD value);
inline void SetSWORD(cVIDurMessage& message, SWORD value) { SetUWORD(message, UWORD(value)); }
void SetULONG(cVIDurMessage& message, ULONG value);
void SetBytes(cVIDurMessage& message, const UBYTE* bytes, VX_NET_DATA_SCALE length);
}  // namespace nParameterValue

class cParameterObject : public cNetObject {
public:
  // What SetParameter did with a change.
  // A set the object stores otherwise than sent (a clamp) writes the stored value into the
  // message and returns PARAMETER_INFORM; the sender, when it listens, then hears it too.
  enum eSetResult {
    PARAMETER_INFORM,   // applied: the message (the value stored) goes on to the subscribers,
                        // all but its sender unless the object changed the value
    PARAMETER_HANDLED,  // applied or ignored by the object's rule; nobody is informed
    PARAMETER_REFUSED,  // not taken: the sender, when it listens, hears the value held
  };

  // The validated setter for local callers (MIDI, recall, other objects in this
  // program): decoded and checked like a client message sent by this object itself,
  // so every subscriber is informed. False when the method or its indices are refused.
  bool SetParameterValue(VX_NET_DATA_SCALE method, const UBYTE* bytes, VX_NET_DATA_SCALE length,
                         eParameterOrigin origin = PARAMETER_FROM_LOCAL);
  bool SetParameterUBYTE(VX_NET_DATA_SCALE method, UBYTE value, eParameterOrigin origin = PARAMETER_FROM_LOCAL) {
    return SetParameterValue(method, &value, 1, origin);
  }
  bool SetParameterUWORD(VX_NET_DATA_SCALE method, UWORD value, eParameterOrigin origin = PARAMETER_FROM_LOCAL);

  // The current value of a parameter in the form of its message; false when the method is
  // not declared, out of range or cannot be read. origin names the reader (GetParameterFor).
  bool ReadParameter(VX_NET_DATA_SCALE method, cVIDurMessage& value,
                     eParameterOrigin origin = PARAMETER_FROM_LOCAL) const;
  // Informs the subscribers of a parameter of its current value as ReadParameter gives it
  // (nothing when nobody listens or it cannot be read).
  void InformParameter(VX_NET_DATA_SCALE method);

  void EntrypointMessage(cVIDurMessage& message) override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

  const cParameterTable& GetParameterTable() const { return mTable; }

protected:
  cParameterObject(const char* name, VX_NET_DATA_SCALE numberOfParameters, const cParameterTable& table,
                   bool tickScan = false, bool tockScan = false);

  // Methods the object handles before the table (store and scene methods, requests);
  // true when handled.
  virtual bool HandleMethod(cVIDurMessage& message);
  // A decoded, range- and length-checked change.
  virtual eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                                  eParameterOrigin origin) = 0;
  // The current value for a sync, a read or an inform; false when the object gives none
  // (a sync then goes to cNetObject as for a method the table does not declare).
  virtual bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const;
  // The value shown to a reader of origin: GetParameter, unless the object shows some
  // readers another value (MIDI peers a crossfade's target rather than its current step).
  virtual bool GetParameterFor(const sParameter& parameter, cVIDurMessage& value, eParameterOrigin origin) const;
  // Limit of an index dimension named in the table (indices must be below it).
  virtual int DimensionSize(UBYTE dimension) const;
  // A method whose indices are beyond the object's size: traced and dropped.
  virtual void ReportOutOfRange(const cVIDurMessage& message) const;

  // For a set the object does not take but passes on: message becomes the value the object
  // holds, so its subscribers, and the sender when it sent another, hear that value.
  // PARAMETER_INFORM (the message as it was when the value cannot be read).
  eSetResult InformHeldValue(const sParameter& parameter, cVIDurMessage& message) const;
  // For a set passed on as received that the object may not take as sent: the message goes
  // on to the subscribers (all but its sender), then, when the object holds another value,
  // that value to every subscriber, the sender too.
  eSetResult PassOnThenHeldValue(const sParameter& parameter, cVIDurMessage& message);
  // For a set passed on as received that the object refuses: the message goes on to the
  // subscribers (all but its sender), and the sender hears the value held.
  eSetResult PassOnAndRefuse(cVIDurMessage& message);

private:
  // Checks the indices of a decoded method; false (traced when report) when refused.
  bool IsInRange(const cVIDurMessage& message, const sParameter& parameter, bool report) const;
  // The set path shared by client messages and local callers, for a method decoded once
  // (settable rows only); false when refused.
  bool ApplyParameterMessage(cVIDurMessage& message, const sParameter& parameter, eParameterOrigin origin);

  const cParameterTable mTable;
};
