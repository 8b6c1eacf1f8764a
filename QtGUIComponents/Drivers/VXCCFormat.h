#pragma once
// The value format of a continuous parameter: a wire word to a value text and a units
// text, and typed text back to the wire word.
#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>

#include "VIDurTypes.h"

// Marks a property text as translated.
typedef QString QStringTr;

// The value and units texts of one interpretation.
class cValueUnitStrings : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString value READ value WRITE setValue)
  Q_PROPERTY(QStringTr units READ units WRITE setUnits)
 public:
  cValueUnitStrings(const QString& value, const QString& units) : mValue(value), mUnits(units) {}
  QString value() const { return mValue; }
  QStringTr units() const { return mUnits; }
  void setValue(const QString& value) { mValue = value; }
  void setUnits(const QStringTr& units) { mUnits = units; }

 private:
  QString mValue;
  QString mUnits;
};

// Translation context of the unit texts; never instantiated.
class cValueInterpreterUnitsTr : public QObject {
  Q_OBJECT
 public:
  cValueInterpreterUnitsTr() = delete;
};

class cVXCCFormat : public QObject {
  Q_OBJECT
 public:
  // 32-bit: a stored or QML-set number outside the list stays a valid value.
  enum eVXCCType : int {
    NO_UNITS = 0,
    GAIN_OFFSET_DB = 1,
    PADDED_GAIN_OFFSET_DB = 2,
    GAIN_OFFSET_DB_FORCE_ZERO = 3,
    GAIN_OFFSET_DB_NO_UNITS = 4,
    GAIN_OFFSET_DB_SUB_40 = 5,
    GAIN_OFFSET_DB_MIN_MINUS_10 = 6,
    TIME_SEC = 7,
    TIME_SEC_INVERTED = 8,
    TIME_SEC_DOUBLED = 9,
    TIME_MSEC = 10,
    FREQ_HZ = 11,
    FREQ_HZ_COMPACT = 12,
    DELAY_TIME_SAMPLES = 13,
    TEMP_C = 14,
    TEMP_F = 15,
    DOUBLED_VALUE = 16,
    DONT_INTERPRET = 17,
    TIME_8_DOT_8_SECONDS = 18,
    RAW_DIVIDED_10 = 19,
    RAW_DIVIDED_100 = 20,
    RAW_DIVIDED_1000 = 21,
    RAW_DIVIDED_10000 = 22,
    RAW_PLUS_1 = 23,
    RAW_OFFSET = 24,
    RAW_OFFSET_DIVIDED_10 = 25,
    RAW_OFFSET_DIVIDED_100 = 26,
    RAW_HEX = 27,
    RAW_HEX_SHIFTED_1 = 28,
    DERIVED_TYPE = 29,
    PERCENTAGE = 30,
    EQ_Q = 31
  };
  Q_ENUM(eVXCCType)

  enum eVXCCTypeDecimalPlaces : int {
    NO_DECIMAL_PLACES = 0,
    ONE_DECIMAL_PLACE = 1,
    TWO_DECIMAL_PLACES = 2,
    THREE_DECIMAL_PLACES = 3,
    FOUR_DECIMAL_PLACES = 4
  };
  Q_ENUM(eVXCCTypeDecimalPlaces)

  Q_PROPERTY(eVXCCType vxCCType READ vxCCType WRITE setVxCCType)
  Q_PROPERTY(eVXCCTypeDecimalPlaces decimalPlaces READ decimalPlaces WRITE setDecimalPlaces)
  Q_PROPERTY(bool compressUnits READ compressUnits WRITE setCompressUnits)

  cVXCCFormat();
  cVXCCFormat(eVXCCType type, eVXCCTypeDecimalPlaces decimalPlaces, bool compressUnits, QObject* parent = nullptr);

  eVXCCType vxCCType() const { return mType; }
  eVXCCTypeDecimalPlaces decimalPlaces() const { return mDecimalPlaces; }
  bool compressUnits() const { return mCompressUnits; }
  void setVxCCType(eVXCCType type);
  void setDecimalPlaces(eVXCCTypeDecimalPlaces places);
  void setCompressUnits(bool compress);

  // The texts with the format's own type, decimals and compressUnits.
  virtual std::unique_ptr<cValueUnitStrings> Interpret(UWORD Value, double Exponent) const;
  // The rule of Type applied directly, with the format's decimals and compressUnits.
  Q_INVOKABLE virtual QString interpretValue(UWORD Value, double Exponent, cVXCCFormat::eVXCCType Type) const;
  Q_INVOKABLE virtual QString interpretUnits(UWORD Value, double Exponent, cVXCCFormat::eVXCCType Type) const;
  // Through Interpret.
  Q_INVOKABLE virtual QString interpretValue(UWORD Value, double Exponent) const;
  Q_INVOKABLE virtual QString interpretUnits(UWORD Value, double Exponent) const;
  // Typed text to the wire word of the format's own type.
  virtual bool ParseValue(const QString& Text, UWORD& Result, double Padding) const;
  // The word in a variant, or an invalid variant for a refused text.
  Q_INVOKABLE virtual QVariant parseValue(QString InputText, double Padding) const;

  Q_INVOKABLE QString interpretValue(UWORD Value) const { return interpretValue(Value, 1.0); }
  Q_INVOKABLE QString interpretUnits(UWORD Value) const { return interpretUnits(Value, 1.0); }
  Q_INVOKABLE QVariant parseValue(QString InputText) const { return parseValue(InputText, 1.0); }

  // The rules themselves; a type outside the enumeration renders as NO_UNITS.
  static void InterpretRule(UWORD Value, double Exponent, int Type, int DecimalPlaces, bool CompressUnits,
                            QString* ValueText, QString* UnitsText);
  // True with Result set for an accepted text; Result untouched otherwise.
  static bool ParseValue(const QString& Text, eVXCCType Type, UWORD& Result, double Padding);

  // x rounded to Places decimals, halves away from zero; other counts leave x as it is.
  static double RoundToDecimalPlaces(int Places, double x);
  // x cut toward zero at Places decimals; other counts leave x as it is.
  static double TruncateToDecimalPlaces(int Places, double x);

  // The numeric reads of the parse rules. Non-finite numbers are refused.
  static bool ReadDecimal(const QString& Text, double Scale, double Offset, UWORD& Result);
  static bool ReadHex(const QString& Text, int Scale, UWORD& Result);
  static bool ReadDecimalUnchecked(const QString& Text, double Scale, double Offset, double& Result);
  static bool ReadInteger(const QString& Text, int Scale, int Offset, int& Result);

 private:
  eVXCCType mType;
  eVXCCTypeDecimalPlaces mDecimalPlaces;
  bool mCompressUnits;
};

Q_DECLARE_METATYPE(const cVXCCFormat*)
