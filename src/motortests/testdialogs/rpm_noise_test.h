#pragma once

// The RPM and noise test: one motor goes through up to five throttle steps ("ramps"), holds
// each for a set time while its RPM is recorded from the ESC telemetry with millisecond time
// stamps, ramps down, and the RPM is plotted over time. Named parameter sets live in
// "RpmNoiseTest.ini" in the Settings folder.

#include "motortests/testdialogs/rpm_test_frame.h"

#include <vector>

class QCheckBox;

struct TRpmNoiseSample {
    uint16_t THR = 0;  // the throttle sent for the test motor
    uint32_t RPM = 0;  // the test motor's RPM of the latest telemetry reply
    int64_t TS = 0;    // ms since recording started
    bool operator==(const TRpmNoiseSample&) const = default;
};
using TRpmNoiseData = std::vector<TRpmNoiseSample>;

// The export file: "time;throttle;rpm;" and one line per sample, each ended by a line feed.
QByteArray RpmNoiseCsv(const TRpmNoiseData& Data);

class TfraFcRpmNoise : public TRpmTestFrame {
    Q_OBJECT

  public:
    static constexpr int RampCount = 5;

    explicit TfraFcRpmNoise(QWidget* AOwner);

    // The gates and the stored outputs; false: the dialog is not shown.
    bool Init(TFlightCtrlIntf* CFIntf);
    const TRpmNoiseData& TestData() const { return FTestData; }
    bool HasTestData() const override { return !FTestData.empty(); }

  protected:
    void RunSteps() override;
    void ClearData() override { FTestData.clear(); }
    void DrawChart() override;
    QString CsvName() const override { return QStringLiteral("RpmNoiseTest"); }
    QByteArray CsvText() const override { return RpmNoiseCsv(FTestData); }
    void WriteSettings(TMemIniFile& Ini, const QString& Section) const override;
    void ReadSettings(const TMemIniFile& Ini, const QString& Section) override;

  private:
    QGroupBox* CreateTestPhaseGroup();
    void cbxActivateRampClick();
    // Records the test motor's RPM until HoldMs have passed; false when the run ends.
    bool HoldRamp(int Throttle, int64_t HoldMs, int64_t TimeBase);
    void RampDown(int Throttle);

    std::array<QCheckBox*, RampCount> FRampActivateControls{};
    std::array<QSpinBox*, RampCount> FRampHoldTimeControls{};
    std::array<QSpinBox*, RampCount> FRampTHRControls{};
    TRpmNoiseData FTestData;
    QSpinBox* sedWaitStart;
    QSpinBox* sedWaitAtFirstRamp;
    QSpinBox* sedDecreaseStepTHR;
    QCheckBox* cbxChartYMinZero;
};

int ShowRpmNoiseTest(TFlightCtrlIntf* CFIntf);
