#pragma once
// Placing widgets the way the window is drawn: stacked top to bottom or side by side,
// each with outer spacing; neighbours' spacings add up.

#include <QBoxLayout>
#include <QLayout>
#include <QList>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace layout {

struct Spacing {
    int pad_x = 0;
    int pad_top = 0;
    int pad_bottom = 0;
    bool full_width = false;  // otherwise the widget keeps its size and is centred
};

// Under what is already stacked in `column`.
inline void stack(QVBoxLayout* column, QWidget* widget, Spacing spacing) {
    column->addSpacing(spacing.pad_top);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addSpacing(spacing.pad_x);
    if (spacing.full_width) {
        row->addWidget(widget, 1);
    } else {
        row->addStretch(1);
        row->addWidget(widget);
        row->addStretch(1);
    }
    row->addSpacing(spacing.pad_x);
    column->addLayout(row);
    column->addSpacing(spacing.pad_bottom);
}

// Next in `row`, after what is already there, keeping its own width; a stretch added
// before it puts it at the right end.
inline void side_by_side(QHBoxLayout* row, QWidget* widget, int pad_x) {
    row->addSpacing(pad_x);
    row->addWidget(widget, 0, Qt::AlignVCenter);
    row->addSpacing(pad_x);
}

// The widths of items side by side in `available`: each its own width (`natural`) plus an
// even share of what is left. With less room than that, each gives up an even share of
// the shortfall, but none goes below its `minimum` (what does not fit then is clipped).
inline std::vector<int> spare_shared_widths(const std::vector<int>& natural, const std::vector<int>& minimum,
                                            int available) {
    const auto count = static_cast<int>(natural.size());
    std::vector<int> widths = natural;
    if (count == 0) return widths;
    int spare = available;
    for (const int width : natural) spare -= width;
    if (spare >= 0) {
        // The odd pixels go one each to the first items, so the row is filled exactly.
        for (int i = 0; i < count; ++i) widths[i] += spare / count + (i < spare % count ? 1 : 0);
        return widths;
    }
    // Taken evenly from those that can still give; one that reaches its minimum stops
    // there, and the rest take over its share.
    std::vector<bool> at_minimum(natural.size(), false);
    int shortfall = -spare;
    for (int givers = count; shortfall > 0 && givers > 0;) {
        const int share = (shortfall + givers - 1) / givers;
        int next_givers = 0;
        for (int i = 0; i < count && shortfall > 0; ++i) {
            if (at_minimum[i]) continue;
            const int given = std::min({share, shortfall, widths[i] - minimum[i]});
            widths[i] -= given;
            shortfall -= given;
            if (widths[i] <= minimum[i])
                at_minimum[i] = true;
            else
                ++next_givers;
        }
        givers = next_givers;
    }
    return widths;
}

// A row of boxes side by side, `pad_x` on each side of each, sized by
// spare_shared_widths and as high as the row. Qt's box layout would instead split the
// whole width by the stretch factors, and give a box with a long line no more room than
// one with a short line as soon as the row is wider than twice the short one. The widths
// follow the boxes' size hints, so they are worked out again whenever a box's text changes.
class SpareSharingRow : public QLayout {
public:
    SpareSharingRow(QWidget* parent, int pad_x) : QLayout(parent), pad_x_(pad_x) {}
    ~SpareSharingRow() override {
        while (QLayoutItem* item = SpareSharingRow::takeAt(0)) delete item;
    }
    SpareSharingRow(const SpareSharingRow&) = delete;
    SpareSharingRow& operator=(const SpareSharingRow&) = delete;

    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override {
        return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    QSize sizeHint() const override {
        return total([](const QLayoutItem* item) { return item->sizeHint(); });
    }
    QSize minimumSize() const override {
        return total([](const QLayoutItem* item) { return item->minimumSize(); });
    }

    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        const QRect area = contentsRect();
        std::vector<int> natural;
        std::vector<int> minimum;
        for (const QLayoutItem* item : items_) {
            natural.push_back(item->sizeHint().width());
            minimum.push_back(item->minimumSize().width());
        }
        const std::vector<int> widths =
            spare_shared_widths(natural, minimum, area.width() - 2 * pad_x_ * static_cast<int>(items_.size()));
        int x = area.left();
        for (qsizetype i = 0; i < items_.size(); ++i) {
            x += pad_x_;
            items_[i]->setGeometry(QRect(x, area.top(), widths[static_cast<std::size_t>(i)], area.height()));
            x += widths[static_cast<std::size_t>(i)] + pad_x_;
        }
    }

private:
    // The items' sizes side by side, with their spacing and the row's margins.
    template <typename SizeOf>
    QSize total(SizeOf size_of) const {
        QSize sum(2 * pad_x_ * static_cast<int>(items_.size()), 0);
        for (const QLayoutItem* item : items_) {
            const QSize size = size_of(item);
            sum = QSize(sum.width() + size.width(), std::max(sum.height(), size.height()));
        }
        const QMargins margins = contentsMargins();
        return sum.grownBy(margins);
    }

    int pad_x_;
    QList<QLayoutItem*> items_;
};

}  // namespace layout
