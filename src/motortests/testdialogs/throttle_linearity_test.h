#pragma once

// The throttle linearity test: one motor goes from a start throttle upwards in fixed steps up
// to a maximum, settles after each step, gives one or more RPM readings from the ESC telemetry
// per step (averaged), ramps down, and the RPM is plotted over the throttle beside a straight
// reference line. Named parameter sets live in "ThrottleLinearityTest.ini" in the Settings
// folder.

#include "motortests/testdialogs/rpm_test_frame.h"

#include <vector>

struct TThrottleSample {
    uint16_t THR = 0;  // the throttle sent for the test motor
    uint32_t RPM = 0;  // one reading, or the average of a step's readings
    bool operator==(const TThrottleSample&) const = default;
};
using TThrottleData = std::vector<TThrottleSample>;

// One sample per run of consecutive readings at the same throttle, its RPM their mean rounded
// to the nearest integer (halves to even). Fewer than two readings give none.
TThrottleData ComputeAverages(const TThrottleData& Raw);
// The export file: "throttle;rpm;" and one line per averaged sample, each ended by a line feed.
QByteArray ThrottleLinearityCsv(const TThrottleData& Data);

class TfraFCThrottleLinearity : public TRpmTestFrame {
    Q_OBJECT

  public:
    explicit TfraFCThrottleLinearity(QWidget* AOwner);

    // The gates and the stored outputs; false: the dialog is not shown.
    bool Init(TFlightCtrlIntf* CFIntf);
    const TThrottleData& DataRaw() const { return FDataRaw; }
    const TThrottleData& TestData() const { return FTestData; }
    bool HasTestData() const override { return !FTestData.empty(); }

  protected:
    void RunSteps() override;
    void ClearData() override;
    void FinishData() override { FTestData = ComputeAverages(FDataRaw); }
    void DrawChart() override;
    QString CsvName() const override { return QStringLiteral("ThrottleLinearityTest"); }
    QByteArray CsvText() const override { return ThrottleLinearityCsv(FTestData); }
    void WriteSettings(TMemIniFile& Ini, const QString& Section) const override;
    void ReadSettings(const TMemIniFile& Ini, const QString& Section) override;

  private:
    // The readings of one step; false when the run ends.
    bool ReadStep(int Throttle);
    void RampDown(int Throttle);
    int Value(int Spin) const;

    std::array<QSpinBox*, 8> FSpins{};
    TThrottleData FDataRaw;
    TThrottleData FTestData;
};

int ShowThrottleLinearityTest(TFlightCtrlIntf* CFIntf);
