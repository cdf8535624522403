#pragma once

// The ESC overview page: the settings of all ESC slots side by side in a read-only grid, values
// off their defaults in bold, values that differ from the master ESC shaded.

#include <QWidget>

class QSlider;
class QTableView;
class TESCTableModel;
class TVorlekInterfaceManager;

class TfraESCTable : public QWidget {
    Q_OBJECT
  public:
    explicit TfraESCTable(QWidget* Owner = nullptr);

    void Init(TVorlekInterfaceManager* Manager);
    // Rebuilds columns, rows and sizes; does nothing while updates are locked.
    void UpdateWorkspace();
    bool UpdateLocked() const { return FUpdateLocked; }
    void SetUpdateLocked(bool Locked) { FUpdateLocked = Locked; }

    TESCTableModel* Model() const { return FModel; }

  protected:
    void resizeEvent(QResizeEvent* Event) override;

  private:
    int GetCaptionColumnWidth() const;
    bool HasSomethingToHead() const;
    void UpdateColumnWidths();
    void UpdateSizes();

    QTableView* grdMain;
    QWidget* pnlTrackBar;
    QSlider* tbrParamSet;
    TESCTableModel* FModel;
    bool FUpdateLocked = false;
    TVorlekInterfaceManager* Fifm = nullptr;
};
