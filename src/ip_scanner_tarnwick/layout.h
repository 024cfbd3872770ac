#pragma once
// Placing widgets the way the window is drawn: stacked top to bottom or side by side,
// each with outer spacing; neighbours' spacings add up.

#include <QBoxLayout>
#include <QWidget>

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

// Next in `row`, after what is already there; a stretch added before it puts it at the
// right end.
inline void side_by_side(QHBoxLayout* row, QWidget* widget, int pad_x, int stretch = 0) {
    row->addSpacing(pad_x);
    row->addWidget(widget, stretch, stretch ? Qt::Alignment() : Qt::AlignVCenter);
    row->addSpacing(pad_x);
}

}  // namespace layout
