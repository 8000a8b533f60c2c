// Filled in with its area.
