// Resources: written next.
