#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class DatabaseMutator;

// A change to entities, applied inside a write. `enforcePermissionsAndApply`
// checks the team permissions the change needs (throwing DatabaseError
// PermissionDenied without them) and then applies it; concrete mutations
// also answer what they made (Project::Create answers the project).
class EntityMutation {
public:
    virtual ~EntityMutation() = default;
    // The type-erased entry point; concrete mutations also offer a typed
    // enforcePermissionsAndApply(on) answering their result.
    virtual void applyErased(DatabaseMutator& on) const = 0;
};

// Any mutation as a value, for lists of mixed mutations
// (DatabaseMutator::applyAny).
class AnyEntityMutation {
public:
    template <class M>
        requires(!std::is_same_v<std::decay_t<M>, AnyEntityMutation>)
    AnyEntityMutation(M mutation)  // NOLINT: implicit by design, like the platform's type eraser
        : m_mutation(std::make_shared<Model<M>>(std::move(mutation)))
    {
    }

    void enforcePermissionsAndApply(DatabaseMutator& on) const { m_mutation->applyErased(on); }

private:
    template <class M>
    struct Model final : EntityMutation {
        explicit Model(M m) : mutation(std::move(m)) {}
        void applyErased(DatabaseMutator& on) const override { (void)mutation.enforcePermissionsAndApply(on); }
        M mutation;
    };
    std::shared_ptr<const EntityMutation> m_mutation;
};
