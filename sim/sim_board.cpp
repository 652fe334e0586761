// Simulated board behaviour: written next.
