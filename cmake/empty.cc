// Placeholder unit for a library whose sources are generated.
