#pragma once

// The small controls the ESC Setup page is drawn with: a filled (optionally rounded) rectangle
// that can hold labels and reports mouse releases, and a text colour that holds under the
// program's style sheets.

#include <QColor>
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

// A style sheet of the application would override a palette colour, so the colour goes into the
// widget's own sheet, which wins; a label also gets a transparent background there, so that it
// shows the box it sits on. TextColorOf reads back what was set (black when nothing was).
void SetTextColor(QWidget* Widget, QRgb Color);
QRgb TextColorOf(const QWidget* Widget);

// Font helpers: a pixel size keeps the page's cell metrics the same on every screen.
void SetFontPixelSize(QWidget* Widget, int PixelSize);
void SetFontBold(QWidget* Widget, bool Bold);

// The parameter id a control stands for (0 for none), as the page's binding gives it.
void SetTag(QObject* Object, int Tag);
int TagOf(const QObject* Object);
