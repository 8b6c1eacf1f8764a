#pragma once
// Unit switch parameters bound to the switch controls and combo boxes of the widget set;
// the value lives in the control (or the combo box's current entry).
#include <QObject>
#include <atomic>

#include "SwitchObject.h"
#include "VIDurTypes.h"

class QComboBox;
class cSwitchControl;
class cSwitchControlWidget;
class cSwitchControlObject;
class cExternalControllerManagerBase;

class cSwitchWidgetDriver : public QObject, public cSwitchBaseDriver {
  Q_OBJECT
 public:
  cSwitchWidgetDriver(const char* netObjectName, cSwitchControl* control, QObject* parent = nullptr);
  ~cSwitchWidgetDriver() override;

  UBYTE ReadSwitch() override;
  void WriteSwitch(UBYTE value) override;
  // The control's state (or the own value) without signals.
  virtual void SetState(UBYTE value);

 signals:
  void Pressed(UBYTE Pressed);
  void StateChanged(UBYTE Value);

 private:
  cSwitchControl* mControl;
  std::atomic<UBYTE> mValue{0};
};

// Owns the driver of one switch control and drops it when the control goes.
class cSwitchControlDriverWrapper : public QObject {
  Q_OBJECT
 public:
  cSwitchControlDriverWrapper(cSwitchControlWidget* control, const char* netObjectName);
  cSwitchControlDriverWrapper(cSwitchControlObject* control, const char* netObjectName);
  ~cSwitchControlDriverWrapper() override;

  cSwitchWidgetDriver* GetDriver() const { return mDriver; }

 signals:
  void Pressed(UBYTE Pressed);

 protected slots:
  void SwitchControlAboutToBeDeleted();

 private:
  void Create(cSwitchControl* control, const char* netObjectName);
  void Release();

  cSwitchWidgetDriver* mDriver = nullptr;
};

// A combo box whose current entry is the unit value; an external controller steps
// through the entries by deltas. The combo box is touched only on its own thread.
class cComboBoxSwitchDriverQObject : public QObject, public cSwitchBaseDriver {
  Q_OBJECT
 public:
  cComboBoxSwitchDriverQObject(QComboBox* comboBox, const char* netObjectName,
                               cExternalControllerManagerBase* manager);
  ~cComboBoxSwitchDriverQObject() override;

  UBYTE ReadSwitch() override;
  void WriteSwitch(UBYTE value) override;
  void WriteSwitchDelta(SWORD delta) override;

  UWORD GetPosition() const { return mPosition; }

 public slots:
  void UserControl(bool Value);

 private slots:
  void ComboIndexChanged(int index);
  // Selects the latest value in the combo box (queued to its thread by SelectLater).
  void SelectValue();

 private:
  void CountEntries();
  void SelectLater();

  std::atomic<UBYTE> mValue{0};
  std::atomic<UWORD> mPosition{0};
  bool mSelecting = false;  // GUI thread: the combo box follows mValue, not the user
  QComboBox* mComboBox;
  cExternalControllerManagerBase* mManager;
  // The combo box's entry count, kept on its thread for the syscall thread.
  std::atomic<int> mCount{0};
};
