#pragma once
// One unit parameter as a page shows it: its method, its domain and wire form, its range,
// its default and the format of its value text. A handle is made from a row; a row names
// no unit object, so the same row serves every channel of a kind.
#include <QString>

enum class eHandleDomain { SWITCH, INTEGER, CONTINUOUS, STRING, MULTI_VALUE, METER };

struct sHandleRow {
  int mMethod = 0;  // 4096 + parameter index
  eHandleDomain mDomain = eHandleDomain::SWITCH;
  int mMin = 0;
  int mMax = 1;
  int mDefault = 0;
  // Value-text format of a continuous row (cVXCCFormat::eVXCCType), -1 for plain numbers.
  int mFormat = -1;
  int mDecimalPlaces = 0;
  // Wire form: the switch's inversion, a continuous row's zero words, an integer or list
  // row's element size and sign, a list's fixed length.
  bool mInverted = false;
  bool mZeroAtMin = false;
  bool mZeroInfAtMax = false;
  bool mSigned = false;
  int mElementBytes = 1;
  int mCount = 0;
  bool mFixedSize = false;
  // A range record (minimum, maximum) of another row, which that row's control follows.
  bool mRange = false;

  static sHandleRow Switch(int method, bool inverted = false, bool initial = false) {
    sHandleRow row;
    row.mMethod = method;
    row.mInverted = inverted;
    row.mDefault = initial ? 1 : 0;
    return row;
  }
  // One byte unsigned, or two bytes (signed when min is negative).
  static sHandleRow Integer(int method, int min, int max, int initial = 0) {
    sHandleRow row;
    row.mMethod = method;
    row.mDomain = eHandleDomain::INTEGER;
    row.mMin = min;
    row.mMax = max;
    row.mDefault = initial;
    row.mSigned = min < 0;
    row.mElementBytes = min >= 0 && max <= 255 ? 1 : 2;
    return row;
  }
  static sHandleRow Continuous(int method, int min, int max, bool zeroAtMin, int format = -1, int decimals = 0,
                               bool zeroInfAtMax = false) {
    sHandleRow row;
    row.mMethod = method;
    row.mDomain = eHandleDomain::CONTINUOUS;
    row.mMin = min;
    row.mMax = max;
    row.mDefault = zeroAtMin ? 0 : min;
    row.mZeroAtMin = zeroAtMin;
    row.mZeroInfAtMax = zeroInfAtMax;
    row.mFormat = format;
    row.mDecimalPlaces = decimals;
    return row;
  }
  // max: the longest text in characters, 0 for no limit.
  static sHandleRow String(int method, int maxCharacters = 0) {
    sHandleRow row;
    row.mMethod = method;
    row.mDomain = eHandleDomain::STRING;
    row.mMin = 0;
    row.mMax = maxCharacters;
    return row;
  }
  static sHandleRow MultiValue(int method, bool isSigned, int elementBytes, int count, bool fixedSize) {
    sHandleRow row;
    row.mMethod = method;
    row.mDomain = eHandleDomain::MULTI_VALUE;
    row.mSigned = isSigned;
    row.mElementBytes = elementBytes == 1 ? 1 : 2;
    row.mCount = count < 0 ? 0 : count;
    row.mFixedSize = fixedSize;
    row.mMin = isSigned ? -32768 : 0;
    row.mMax = isSigned ? 32767 : (row.mElementBytes == 1 ? 255 : 65535);
    return row;
  }
  // A meter in 1/256 dB from bottom to top.
  static sHandleRow Meter(int method, int bottom, int top) {
    sHandleRow row;
    row.mMethod = method;
    row.mDomain = eHandleDomain::METER;
    row.mMin = bottom;
    row.mMax = top;
    row.mDefault = -32767;
    return row;
  }
};
