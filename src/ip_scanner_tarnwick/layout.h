#pragma once
// Placing widgets the way the window is drawn: stacked top to bottom or side by side,
// each with outer spacing; neighbours' spacings add up.

#include <QBoxLayout>
#include <QLayout>
#include <QList>
#include <QWidget>

#include <vector>

namespace layout {

struct Spacing {
    int pad_x = 0;
    int pad_top = 0;
    int pad_bottom = 0;
    bool full_width = false;  // otherwise the widget keeps its size and is centred
};

// Under what is already stacked in `column`.
void stack(QVBoxLayout* column, QWidget* widget, Spacing spacing);

// Next in `row`, after what is already there, keeping its own width; a stretch added
// before it puts it at the right end.
void side_by_side(QHBoxLayout* row, QWidget* widget, int pad_x);

// The widths of items side by side in `available`: each its own width (`natural`) plus an
// even share of what is left. With less room than that, each gives up an even share of
// the shortfall, but none goes below its `minimum` (what does not fit then is clipped).
std::vector<int> spare_shared_widths(const std::vector<int>& natural, const std::vector<int>& minimum, int available);

// A row of boxes side by side, `pad_x` on each side of each, sized by
// spare_shared_widths and as high as the row. Qt's box layout would instead split the
// whole width by the stretch factors, and give a box with a long line no more room than
// one with a short line as soon as the row is wider than twice the short one. The widths
// follow the boxes' size hints, so they are worked out again whenever a box's text changes.
class SpareSharingRow : public QLayout {
public:
    SpareSharingRow(QWidget* parent, int pad_x) : QLayout(parent), pad_x_(pad_x) {}
    ~SpareSharingRow() override;
    SpareSharingRow(const SpareSharingRow&) = delete;
    SpareSharingRow& operator=(const SpareSharingRow&) = delete;

    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    QSize sizeHint() const override;
    QSize minimumSize() const override;

    void setGeometry(const QRect& rect) override;

private:
    // The items' sizes side by side, with their spacing and the row's margins.
    QSize total(QSize (*size_of)(const QLayoutItem*)) const;

    int pad_x_;
    QList<QLayoutItem*> items_;
};

}  // namespace layout
