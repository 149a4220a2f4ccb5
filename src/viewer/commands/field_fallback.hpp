// What a command's field becomes when a typed line or a dict leaves it out:
// QV_FIELD_FALLBACK(Command, member) is the entry's default
// (&Command::default_member, from its QV_DEFAULT line) or, for a field
// without one, a null pointer of the same type. Readers that walk the
// command list's fields take it beside each field.
#pragma once

#define QV_FIELD_FALLBACK(Command, member)                                                 \
    ([] {                                                                                  \
        if constexpr (requires { Command::default_##member(); }) return &Command::default_##member; \
        else return static_cast<decltype(Command::member) (*)()>(nullptr);                 \
    }())
