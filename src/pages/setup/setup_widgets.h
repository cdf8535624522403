#pragma once

// The small controls the ESC Setup page is drawn with: a filled (optionally rounded) rectangle
// that can hold labels and reports mouse releases, and a group box and a label whose text colour
// holds under the program's style sheets.

#include <QColor>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

class TShapeBox : public QWidget {
    Q_OBJECT
  public:
    explicit TShapeBox(bool Rounded, QWidget* Parent = nullptr);

    bool IsRounded() const { return FRounded; }
    // ARGB; 0 draws nothing (a transparent box).
    QRgb Fill() const { return FFill; }
    QRgb Stroke() const { return FStroke; }
    void SetFill(QRgb Fill);
    void SetStroke(QRgb Stroke);

  signals:
    void MouseUp(Qt::MouseButton Button);

  protected:
    void paintEvent(QPaintEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

  private:
    bool FRounded;
    QRgb FFill = 0;
    QRgb FStroke = 0;
};

// A group box whose title shows the text colour set on it, under every style and style sheet;
// the controls inside keep their own colours.
class TTextColorGroupBox : public QGroupBox {
  public:
    using QGroupBox::QGroupBox;

  protected:
    void initStyleOption(QStyleOptionGroupBox* Option) const override;
};

// A label of plain text that shows the text colour set on it, under every style and style sheet
// (a sheet's text colour would win over the label's palette), and shows the box it sits on
// behind its text.
class TTextColorLabel : public QLabel {
  public:
    TTextColorLabel(const QString& Text, QWidget* Parent);
    explicit TTextColorLabel(QWidget* Parent);

  protected:
    bool event(QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
};

// The colour of a TTextColorGroupBox's title or a TTextColorLabel's text. A style sheet per
// widget would hold against the application's sheet too, but puts every control inside under the
// sheet's far slower polishing and painting. TextColorOf reads back what was set (black when
// nothing was).
void SetTextColor(QWidget* Widget, QRgb Color);
QRgb TextColorOf(const QWidget* Widget);

// Font helpers: a pixel size keeps the page's cell metrics the same on every screen.
void SetFontPixelSize(QWidget* Widget, int PixelSize);
void SetFontBold(QWidget* Widget, bool Bold);

// The parameter id a control stands for (0 for none), as the page's binding gives it.
void SetTag(QObject* Object, int Tag);
int TagOf(const QObject* Object);
