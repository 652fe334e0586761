// Simulated board entry points: written next.
