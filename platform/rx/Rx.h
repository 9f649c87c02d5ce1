#pragma once

// The reactive-streams library: include this for all of it.
//
//   rx/Observable.h            Observable, Observer, the operators, share
//   rx/CombineLatest.h         combineLatest, with debouncing of dependent updates
//   rx/Subjects.h              PublishSubject, BehaviorSubject, ReplaySubject, PublishRelay, BehaviorRelay
//   rx/Disposable.h            Disposable, CompositeDisposable, SerialDisposable, DisposeBag
//   rx/Batch.h                 update batches, BatchScope
//   rx/Schedulers.h            MainScheduler, CurrentThreadScheduler, SerialDispatchQueueScheduler, LaneScheduler
//   rx/Weak.h                  rx::weakly, closures that hold their controller weakly
//   rx/FoundationObservables.h notifications and preference keys as observables
//
// How the usual forms read here:
//
//   Observable<Int>.just(0)                         rx::Observable<int>::just(0)        (or rx::just(0))
//   .just(0, scheduler: CurrentThreadScheduler.instance)
//                                                   rx::Observable<int>::just(0, rx::CurrentThreadScheduler::instance())
//   Observable.create { o in ...; return Disposables.create() }
//                                                   rx::Observable<T>::create([](const rx::Observer<T>& o) { ...; return rx::Disposable(); })
//   Observable<Void>                                rx::Observable<rx::Unit>            (value: rx::unit)
//   BehaviorRelay(value: x) / .value / .accept(y)   rx::BehaviorRelay<T> relay(x); relay.value(); relay.accept(y);
//   relay.asObservable()                            relay.asObservable() (relays and subjects are observables themselves)
//   .subscribe(onNext: { [weak self] v in ... })    .subscribe(rx::weakly(this, [](Controller& self, const T& v) { ... }))
//   .disposed(by: disposeBag)                       .disposed(disposeBag)
//   disposeBag = DisposeBag()                       disposeBag = rx::DisposeBag();
//   .bind(to: relay)                                .bind(relay)
//   .compactMap { $0 }                              .compactMap()
//   .distinctUntilChanged { a, b in ... }           .distinctUntilChanged([](const T& a, const T& b) { ... })
//   .share(replay: 1, scope: .whileConnected)       .share(1, rx::ShareScope::whileConnected)
//   .catchAndReturn(0) / .catchErrorJustReturn(0)   .catchAndReturn(0)
//   .throttle(.milliseconds(200), latest: true, scheduler: MainScheduler.instance)
//                                                   .throttle(std::chrono::milliseconds(200), rx::MainScheduler::instance(), true)
//   .delay(.milliseconds(100), scheduler: s)        .delay(0.1, s)
//   .observe(on: MainScheduler.instance)            .observeOn(rx::MainScheduler::instance())
//   .flatMapLatest { x in ... }                     .flatMapLatest([](const T& x) { return ...; })
//   Observable.merge(a, b) / .merge()               rx::merge(a, b) / outer.merge()
//   Observable.combineLatest(a, b) { x, y in ... }  rx::combineLatest(a, b).map([](const A& x, const B& y) { ... })
//   ... debouncing dependent updates                rx::combineLatest(rx::debounceDependentUpdates, a, b)
//   marked as having no dependencies                .markAsHavingNoDependencies()
//   depending indirectly on `other`                 .markAsDependingIndirectlyOn(other)
//
// Closures given to map, filter, compactMap, flatMapLatest, doOnNext and
// subscribe may take the members of a tuple element (what combineLatest
// emits) as separate parameters.

#include "rx/Batch.h"
#include "rx/CombineLatest.h"
#include "rx/Disposable.h"
#include "rx/FoundationObservables.h"
#include "rx/Observable.h"
#include "rx/Schedulers.h"
#include "rx/Subjects.h"
#include "rx/Weak.h"
