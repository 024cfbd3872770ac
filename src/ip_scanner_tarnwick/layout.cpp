#include "ip_scanner_tarnwick/layout.h"

#include <algorithm>

namespace layout {

void stack(QVBoxLayout* column, QWidget* widget, Spacing spacing) {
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

void side_by_side(QHBoxLayout* row, QWidget* widget, int pad_x) {
    row->addSpacing(pad_x);
    row->addWidget(widget, 0, Qt::AlignVCenter);
    row->addSpacing(pad_x);
}

std::vector<int> spare_shared_widths(const std::vector<int>& natural, const std::vector<int>& minimum, int available) {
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

SpareSharingRow::~SpareSharingRow() {
    while (QLayoutItem* item = SpareSharingRow::takeAt(0)) delete item;
}

QLayoutItem* SpareSharingRow::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

QSize SpareSharingRow::sizeHint() const {
    return total([](const QLayoutItem* item) { return item->sizeHint(); });
}

QSize SpareSharingRow::minimumSize() const {
    return total([](const QLayoutItem* item) { return item->minimumSize(); });
}

void SpareSharingRow::setGeometry(const QRect& rect) {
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

QSize SpareSharingRow::total(QSize (*size_of)(const QLayoutItem*)) const {
    QSize sum(2 * pad_x_ * static_cast<int>(items_.size()), 0);
    for (const QLayoutItem* item : items_) {
        const QSize size = size_of(item);
        sum = QSize(sum.width() + size.width(), std::max(sum.height(), size.height()));
    }
    const QMargins margins = contentsMargins();
    return sum.grownBy(margins);
}

}  // namespace layout
