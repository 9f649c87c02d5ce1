// Closures that hold their controller weakly.

#include "Recorder.h"

#include <QObject>

#include <gtest/gtest.h>

namespace {

class Controller : public QObject {
public:
    std::vector<int> applied;
    void apply(int v) { applied.push_back(v); }
};

struct Model {
    int factor = 3;
};

}  // namespace

TEST(WeakCapture, QObjectOwnerGoneMeansNothingHappens)
{
    rx::BehaviorRelay<int> relay(1);
    auto controller = std::make_unique<Controller>();
    std::vector<int>* applied = &controller->applied;
    std::vector<int> seenAfter;
    rx::DisposeBag bag;
    relay.subscribe(rx::weakly(controller.get(), [](Controller& self, int v) { self.apply(v); })).disposed(bag);
    relay.accept(2);
    EXPECT_EQ(*applied, (std::vector<int>{1, 2}));
    controller.reset();
    EXPECT_NO_FATAL_FAILURE(relay.accept(3));  // the subscription lives on and does nothing
    EXPECT_TRUE(relay.hasObservers());
}

TEST(WeakCapture, SharedOwnerIsNotKeptAliveAndMapsToAbsent)
{
    rx::PublishSubject<int> subject;
    auto model = std::make_shared<Model>();
    std::weak_ptr<Model> watch = model;
    Recorder<std::optional<int>> out(subject.map(rx::weakly(model, [](Model& m, int v) { return v * m.factor; })));
    subject.onNext(2);
    model.reset();
    EXPECT_TRUE(watch.expired());  // the subscription did not keep it
    subject.onNext(3);
    EXPECT_EQ(out.values, (std::vector<std::optional<int>>{6, std::nullopt}));
}

TEST(WeakCapture, TupleMembersAndOptionalResults)
{
    auto model = std::make_shared<Model>();
    rx::BehaviorRelay<int> a(1), b(2);
    Recorder<std::optional<QString>> out(rx::combineLatest(a, b).map(
        rx::weakly(model, [](Model& m, int x, int y) -> std::optional<QString> {
            if (x + y == 0) return std::nullopt;
            return QString::number((x + y) * m.factor);
        })));
    a.accept(-2);
    EXPECT_EQ(out.values, (std::vector<std::optional<QString>>{QStringLiteral("9"), std::nullopt}));
}
