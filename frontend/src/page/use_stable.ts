import { useRef } from 'react';

function sameMembers(a: object, b: object): boolean {
  const aKeys = Object.keys(a);
  if (aKeys.length !== Object.keys(b).length) return false;
  return aKeys.every((key) => Object.is((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]));
}

// The object of the last render while every member is still the same: a
// hook's result or a context's value changes only when one of its values
// does, so its readers do not re-render for nothing.
export function useStable<T extends object>(value: T): T {
  const kept = useRef(value);
  if (kept.current !== value && !sameMembers(kept.current, value)) kept.current = value;
  return kept.current;
}
