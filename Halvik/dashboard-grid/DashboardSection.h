#pragma once

// What a main-window layout shows in the dashboard grid: a list of sections,
// each an optional header above cells. Every cell names what it shows (a
// card around a view controller, or a bare view) and how its width and
// height follow the size of the dashboard (DashboardViewController computes
// the sizes from these modes).
//
// All types are plain values. Copying one copies the lists and shares the
// views and controllers it refers to (strong references). Equality is member
// by member; views and controllers compare by identity, and an absent
// optional never equals a present one (a `min` of 0 is not an absent `min`).
// The main window's content controller hands the grid a new list only when it
// differs from the last one, so an equal list causes no reload.
//
// A view held by a section stays alive while any section (or the grid)
// refers to it; make the reference with `DashboardSection::retainView`, which
// lets go of a view that Qt already deleted with its parent.
//
// Main thread only.

#include <QMetaType>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class ViewController;

struct DashboardSection {
    // A strong reference to a view.
    using ViewPointer = std::shared_ptr<QWidget>;

    struct Item {
        // What the cell shows.
        class Kind {
        public:
            enum class Case { viewController, simpleView };

            // A card (DashboardViewItem) with a title row above the
            // controller's view.
            static Kind viewController(std::shared_ptr<ViewController> controller);
            // The bare view, filling its cell.
            static Kind simpleView(ViewPointer view);

            Case kind() const { return m_case; }
            // The payload of the matching case, else null.
            const std::shared_ptr<ViewController>& controller() const { return m_controller; }
            const ViewPointer& view() const { return m_view; }

            // The same case and the same payload object.
            friend bool operator==(const Kind& a, const Kind& b);
            friend bool operator!=(const Kind& a, const Kind& b) { return !(a == b); }

        private:
            Case m_case = Case::simpleView;
            std::shared_ptr<ViewController> m_controller;
            ViewPointer m_view;
        };

        struct FractionAndMinWidth {
            double fraction = 0;
            double plusConstant = 0;
            double requiredTotalWidth = 0;
            friend bool operator==(const FractionAndMinWidth&, const FractionAndMinWidth&) = default;
        };

        // How the cell's width follows the dashboard's width (lengths in
        // points).
        class WidthSizingMode {
        public:
            enum class Case { fixed, fill, conditionalFractions };
            struct Fixed {
                double width = 0;
                friend bool operator==(const Fixed&, const Fixed&) = default;
            };
            // As many equal cells wider than minWidth as fit (at least one,
            // at most maxItems), capped at maxWidth. minWidth > 0.
            struct Fill {
                double minWidth = 0;
                double maxWidth = 0;
                std::int64_t maxItems = 0;
                friend bool operator==(const Fill&, const Fill&) = default;
            };
            // The first entry whose requiredTotalWidth is not greater than the
            // available width (else the last): available × fraction +
            // plusConstant. Never empty.
            struct ConditionalFractions {
                std::vector<FractionAndMinWidth> fractions;
                friend bool operator==(const ConditionalFractions&, const ConditionalFractions&) = default;
            };

            static WidthSizingMode fixed(double width) { return WidthSizingMode(Fixed{width}); }
            static WidthSizingMode fill(double minWidth, double maxWidth, std::int64_t maxItems)
            {
                return WidthSizingMode(Fill{minWidth, maxWidth, maxItems});
            }
            static WidthSizingMode conditionalFractions(std::vector<FractionAndMinWidth> fractions)
            {
                return WidthSizingMode(ConditionalFractions{std::move(fractions)});
            }

            Case kind() const { return static_cast<Case>(m_value.index()); }
            // The payload of the matching case, else null.
            const Fixed* asFixed() const { return std::get_if<Fixed>(&m_value); }
            const Fill* asFill() const { return std::get_if<Fill>(&m_value); }
            const ConditionalFractions* asConditionalFractions() const
            {
                return std::get_if<ConditionalFractions>(&m_value);
            }

            friend bool operator==(const WidthSizingMode& a, const WidthSizingMode& b) { return a.m_value == b.m_value; }
            friend bool operator!=(const WidthSizingMode& a, const WidthSizingMode& b) { return !(a == b); }

        private:
            using Value = std::variant<Fixed, Fill, ConditionalFractions>;
            explicit WidthSizingMode(Value value) : m_value(std::move(value)) {}
            Value m_value;
        };

        struct MinTotalWidthAndMode;

        // How the cell's height follows the dashboard's size.
        class HeightSizingMode {
        public:
            enum class Case { fixed, fractionOfContainer, conditionalOnWidth };
            struct Fixed {
                double height = 0;
                friend bool operator==(const Fixed&, const Fixed&) = default;
            };
            // (visible height − section header) × fraction + plusConstant,
            // raised to min (0 when absent), capped at max (none when absent).
            struct FractionOfContainer {
                double fraction = 0;
                double plusConstant = 0;
                std::optional<double> min;
                std::optional<double> max;
                friend bool operator==(const FractionOfContainer&, const FractionOfContainer&) = default;
            };
            // The first entry whose minTotalWidth is not greater than the
            // available width (else the last) supplies the mode. Never empty.
            struct ConditionalOnWidth {
                std::vector<MinTotalWidthAndMode> modes;
                friend bool operator==(const ConditionalOnWidth& a, const ConditionalOnWidth& b);
            };

            static HeightSizingMode fixed(double height) { return HeightSizingMode(Fixed{height}); }
            static HeightSizingMode fractionOfContainer(double fraction, double plusConstant,
                                                        std::optional<double> min = std::nullopt,
                                                        std::optional<double> max = std::nullopt)
            {
                return HeightSizingMode(FractionOfContainer{fraction, plusConstant, min, max});
            }
            static HeightSizingMode conditionalOnWidth(std::vector<MinTotalWidthAndMode> modes);

            Case kind() const { return static_cast<Case>(m_value.index()); }
            const Fixed* asFixed() const { return std::get_if<Fixed>(&m_value); }
            const FractionOfContainer* asFractionOfContainer() const { return std::get_if<FractionOfContainer>(&m_value); }
            const ConditionalOnWidth* asConditionalOnWidth() const { return std::get_if<ConditionalOnWidth>(&m_value); }

            friend bool operator==(const HeightSizingMode& a, const HeightSizingMode& b);
            friend bool operator!=(const HeightSizingMode& a, const HeightSizingMode& b) { return !(a == b); }

        private:
            using Value = std::variant<Fixed, FractionOfContainer, ConditionalOnWidth>;
            explicit HeightSizingMode(Value value) : m_value(std::move(value)) {}
            Value m_value;
        };

        struct MinTotalWidthAndMode {
            double minTotalWidth = 0;
            HeightSizingMode mode = HeightSizingMode::fixed(0);
            friend bool operator==(const MinTotalWidthAndMode&, const MinTotalWidthAndMode&) = default;
        };

        Kind kind;
        WidthSizingMode width = WidthSizingMode::fixed(0);
        HeightSizingMode height = HeightSizingMode::fixed(0);
        // Drawn edge to edge: the card drops its side and bottom insets and
        // its title label; when the first item of the first section has it,
        // the grid drops its section insets.
        bool isFullWidth = false;

        friend bool operator==(const Item&, const Item&) = default;
    };

    std::vector<Item> items;
    // Shown above the items; its fitting height is the header's height.
    ViewPointer header;

    // The items equal in order, and the same header object (or both none).
    friend bool operator==(const DashboardSection& a, const DashboardSection& b);
    friend bool operator!=(const DashboardSection& a, const DashboardSection& b) { return !(a == b); }

    // One section showing `view` over the whole available width and the
    // whole visible height below `header`; none (not an empty list) without
    // a view.
    static std::optional<std::vector<DashboardSection>> fullAreaSections(ViewPointer view, ViewPointer header = {});

    // A strong reference to `view` that deletes it (later, on the main
    // queue) when the last reference goes, unless Qt deleted it first (with
    // its parent). Null for null.
    static ViewPointer retainView(QWidget* view);
};

// A layout's section list; two absent lists are equal, an absent and a
// present one are not (std::optional's equality).
using DashboardSections = std::vector<DashboardSection>;
using OptionalDashboardSections = std::optional<DashboardSections>;

// A cell's kind travels as a card's represented object.
Q_DECLARE_METATYPE(DashboardSection::Item::Kind)
