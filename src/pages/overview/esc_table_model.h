#pragma once

// The ESC overview table's content: one row per setting, one column per ESC slot after the
// caption column. Rows and columns are rebuilt on request; the texts, fonts, shades and hints are
// asked of the ESCs' settings objects whenever the view repaints.

#include "foundation/settings/vorlek.h"

#include <QAbstractTableModel>
#include <QRgb>

#include <vector>

class TVorlekInterfaceManager;
struct TESCrec;

struct TParamRec {
    TVorlekParameterID ID = Eep_Invalid_ID;
    QString Caption;
};

class TESCTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // The header's font size: a number caption ("ESC#3") is drawn smaller than a letter.
    static constexpr int HeaderNumberFontSize = 14;
    static constexpr int HeaderTextFontSize = 16;

    using QAbstractTableModel::QAbstractTableModel;

    // Columns and rows from the manager's ESC slots (none without a manager).
    void Rebuild(TVorlekInterfaceManager* Manager);

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    // Display: the cell text; Font: bold for a value off its default; Background: the cell's
    // shade; ToolTip: the cell's hint.
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    // Display: "ESC#n" or the slot's caption; Foreground: the slot's caption colour; Font: the
    // caption's size.
    QVariant headerData(int Section, Qt::Orientation Orientation,
                        int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

    int MaxEscNum() const { return FMaxEscNum; }
    int MasterNum() const { return FMasterNum; }
    const std::vector<TParamRec>& Rows() const { return ParamArr; }
    TVorlekParameterID GetRowParam(int Row) const;
    // The text of a cell, as the grid shows it.
    QString CellText(int Col, int Row) const;
    bool IsBold(int Col, int Row) const;
    bool DiffersFromMaster(int Col, int Row) const;
    QString Hint(int Col, int Row) const;

  private:
    void AddRow(const QString& Caption, TVorlekParameterID ID);
    int IndexOfRowCaption(const QString& Caption) const;
    void AddRowsOf(const TVorlek& V);
    // The settings of slot 1..8 when they were read successfully, else null.
    const TVorlek* ReadSettings(int Slot) const;
    const TESCrec* SlotRecord(int Slot) const;

    std::vector<TParamRec> ParamArr;
    int FMaxEscNum = 0;
    int FMasterNum = 0;
    TVorlekInterfaceManager* Fifm = nullptr;
};
