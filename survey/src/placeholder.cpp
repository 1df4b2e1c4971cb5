// The survey library grows here.
