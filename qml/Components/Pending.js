.pragma library

// How every control over a handle shows a set the unit has not answered yet: dimmed.
const DIMMED = 0.5

function opacity(pending) {
    return pending ? DIMMED : 1.0
}
