// Framework: written next.
