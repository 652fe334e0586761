// Loader: written next.
