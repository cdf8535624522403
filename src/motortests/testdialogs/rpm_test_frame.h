#pragma once

// What the RPM and noise test and the throttle linearity test share beyond every motor test:
// one motor under test (ticking a box unticks the others), its RPM read from the ESC
// telemetry, the parameters on a panel at the left, the chart of the last run beside them, and
// the export of the run as a ";"-separated CSV file.

#include "foundation/feedback/screenshot.h"
#include "motortests/testdialogs/motor_test_frame.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPointF>

class QChart;
class QChartView;
class QHBoxLayout;
class QLineSeries;
class QValueAxis;
class QVBoxLayout;

inline const QColor ChartBlue = QColor::fromRgba(0xFF0000FF);
inline const QColor ChartRed = QColor::fromRgba(0xFFFF0000);

class TRpmTestFrame : public TMotorTestFrame {
    Q_OBJECT

  public:
    // ParamsWidth: the width of the parameter panel at the left.
    TRpmTestFrame(QWidget* AOwner, int ParamsWidth);

    // Replaces the export's save dialog (tests answer it); an empty one restores Qt's.
    void SetSaveDialog(TSaveFileDialogProc Dialog);
    // Asks where to save the run's data and writes it there; nothing without data or while a
    // run goes.
    void ExportData();
    uint8_t TestMotor() const { return FTestMotor; }
    virtual bool HasTestData() const = 0;

  protected:
    // The gates (3D mode refused), the stored outputs, the parameter sets of IniFileName and
    // the motor boxes; the export button and the empty chart whether it opened or not.
    bool OpenTest(TFlightCtrlIntf* CFIntf, const QString& IniFileName);

    QVBoxLayout* ParamsLayout() const { return FParamsLayout; }
    QHBoxLayout* ButtonsLayout() const { return FButtonsLayout; }
    QGroupBox* CreateOneMotorGroup();

    // The lowest ticked box of an active motor; 0 when there is none.
    uint8_t GetSelectedMotor() const;
    // Ticks the box of Motor alone; none for 0 or a number out of range.
    void SelectMotor(int Motor);
    bool HasMotorToRun() const override { return GetSelectedMotor() != 0; }
    QString RunLogLine() const override;
    void ClearTestData() override;
    void RunFinished() override;
    // The data of a run just cleared, and the data of a run just ended made ready for the chart.
    virtual void ClearData() = 0;
    virtual void FinishData() {}
    virtual void DrawChart() = 0;
    // "RpmNoiseTest" or "ThrottleLinearityTest", and the file's whole text.
    virtual QString CsvName() const = 0;
    virtual QByteArray CsvText() const = 0;

    // Sets the test motor's value on the link and sends all eight (SendMotorValues).
    bool SetMotorAndSend(int Value);
    // One telemetry reading of the test motor; false when the request failed or the reply
    // holds no entry for the motor.
    bool ReadRpm(uint32_t& Rpm);

    // Empties the chart: title hidden, series and axes gone.
    void ClearChart();
    // The title in bold blue.
    void ShowChartTitle(const QString& Title);
    QLineSeries* AddLineSeries(const QString& Name, const QColor& Color,
                               const QList<QPointF>& Points);
    // Labels without decimals.
    QValueAxis* AddAxis(Qt::Alignment Alignment, const QString& Title, bool BoldTitle);
    // Exactly Min to Max, with ticks at round values, so that the plot fills the chart's width.
    static void SetTightRange(QValueAxis* Axis, double Min, double Max);
    void UpdateDataButtons();

    QChart* chtChart;
    uint8_t FTestMotor = 0;

  private:
    void cbxMotorClick(int Index);
    void InitMotorChecks();

    QVBoxLayout* FParamsLayout;
    QHBoxLayout* FButtonsLayout;
    QChartView* FChartView;
    QPushButton* btnExportData;
    TSaveFileDialogProc FSaveDialog;
    bool FMotorControlsUpdating = false;
};
